/*
 * Finds a compiled-in picture by exact name and derives its content type from the name's ending,
 * case-sensitively.
 */
#include "StaticAssets.h"

const StaticAssets::Asset* StaticAssets::find(const std::string& name)
{
    for (std::size_t i = 0; i < tableSize; ++i) {
        if (name == table[i].name)
            return &table[i];
    }
    return nullptr;
}

std::string StaticAssets::contentType(const std::string& name)
{
    const auto ends = [&name](const std::string& suffix) {
        // The size test comes first, because the subtraction would wrap for a name shorter than
        // the suffix.
        return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (ends(".png"))
        return "image/png";
    if (ends(".jpg") || ends(".jpeg"))
        return "image/jpeg";
    return "application/octet-stream";
}
