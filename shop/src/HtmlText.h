#pragma once

#include <string>
#include <string_view>

// The pages the shop writes itself (the pay page): stored texts made safe to
// put into HTML, and the frame around a page's body.
class HtmlText
{
public:
    // Text fit for an HTML page: markup characters escaped, control bytes and
    // broken UTF-8 replaced, at most maxChars characters.
    static std::string escape(std::string_view text, std::size_t maxChars = 64);
    // A whole page; title and body are HTML already.
    static std::string page(const std::string& title, const std::string& body);
};
