#include "ReadyFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

bool ReadyFile::write(const std::string& path, const std::string& apiUrl, const std::string& beaconUrl,
                      const std::string& publicUrl, std::string& error)
{
    // Written beside the target and renamed over it: rename is atomic within
    // a file system, and a reader polling for the file sees it complete.
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << "api=" << apiUrl << "\nbeacon=" << beaconUrl << "\npublic=" << publicUrl << "\n";
        out.flush();
        if (!out) {
            error = "cannot write " + partial;
            return false;
        }
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(partial.c_str());
        return false;
    }
    return true;
}
