/*
 * Escapes text for HTML and puts a body into the shop's page frame. escape() walks through the
 * bytes and asks utf8Length() how many form the next character, then copies it, turns it into an
 * entity or replaces it. page() inserts its arguments unchanged, so stored text has to go through
 * escape() first.
 */
#include "HtmlText.h"

#include <cstdint>

namespace {

// Length of the valid UTF-8 sequence at the start of text, 0 if there is none.
std::size_t utf8Length(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Read without a size check, so text must not be empty; the loop in escape() sees to that.
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // The smallest code point that needs this length. Anything lower is an overlong form: C0 AF
    // decodes to 0x2F, a slash spelled in two bytes, and is rejected for being below 0x80.
    std::uint32_t min = 0;
    std::uint32_t cp = 0;
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        min = 0x80;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        min = 0x800;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        min = 0x10000;
        cp = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E4 BD A0 starts as 4, becomes 0x13D and ends as
        // 0x4F60.
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    // C1 control characters are as unwelcome in a page as C0 ones.
    if (cp >= 0x80 && cp <= 0x9F)
        return 0;
    return length;
}

} // namespace

std::string HtmlText::escape(std::string_view text, std::size_t maxChars)
{
    std::string out;
    std::size_t chars = 0;
    while (!text.empty()) {
        // Counts characters of the input, so "&" costs one although five are written. The test
        // runs only while text remains: with a limit of 3, "abc" stays whole and "abcd" becomes
        // "abc…".
        if (chars == maxChars) {
            out += "…";
            break;
        }
        ++chars;
        const std::size_t length = utf8Length(text);
        if (length == 0) {
            out += "\xEF\xBF\xBD"; // U+FFFD for a byte that is no character
            // Only one byte is dropped, so decoding resumes right behind it: E4 followed by "A"
            // gives one U+FFFD and then the "A".
            text.remove_prefix(1);
            continue;
        }
        const char c = text.front();
        if (length == 1) {
            switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                // Tabs and line breaks are below 0x20 and are replaced too.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    out += "\xEF\xBF\xBD";
                else
                    out += c;
            }
        } else {
            out.append(text.data(), length);
        }
        text.remove_prefix(length);
    }
    return out;
}

std::string HtmlText::page(const std::string& title, const std::string& body)
{
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>"
        + title
        + "</title>"
          "<style>body{font-family:sans-serif;text-align:center;margin-top:3em;color:#1F2D3D}"
          "h1{color:#378CFF}</style></head><body>"
        + body + "</body></html>\n";
}
