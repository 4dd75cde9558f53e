#pragma once

#include <string>

// Tells whoever started the shop that it serves, and where: one small file
// of "key=value" lines (api, beacon, public), which appears whole or not at
// all, so a reader never sees half of it.
class ReadyFile
{
public:
    static bool write(const std::string& path, const std::string& apiUrl, const std::string& beaconUrl,
                      const std::string& publicUrl, std::string& error);
};
