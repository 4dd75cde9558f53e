#pragma once

#include <string>
#include <vector>

// Renders text as a QR code picture (PNG), for the pay codes of an order.
class QrCodeImage
{
public:
    // PNG file bytes; empty when the text cannot be encoded.
    static std::vector<unsigned char> png(const std::string& text);
    // "data:image/png;base64,..." of png(text); empty on failure.
    static std::string pngDataUrl(const std::string& text);
    static std::string base64(const std::vector<unsigned char>& bytes);
};
