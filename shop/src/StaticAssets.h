#pragma once

#include <cstddef>
#include <string>

// Pictures compiled into the executable (see cmake/EmbedAssets.cmake).
class StaticAssets
{
public:
    struct Asset
    {
        const char* name;
        const unsigned char* data;
        std::size_t size;
    };

    // The asset with this file name, or nullptr.
    static const Asset* find(const std::string& name);
    static std::string contentType(const std::string& name);

private:
    static const Asset table[];
    static const std::size_t tableSize;
};
