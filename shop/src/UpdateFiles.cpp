#include "UpdateFiles.h"

#include <filesystem>
#include <system_error>

UpdateFiles::UpdateFiles(const std::string& manifestPath)
    : manifestPath(manifestPath)
    , folder(std::filesystem::path(manifestPath).parent_path().string())
{
    if (folder.empty())
        folder = ".";
}

std::optional<std::string> UpdateFiles::path(const std::string& name) const
{
    if (!enabled() || name.empty() || name.front() == '.' || name.find('/') != std::string::npos)
        return std::nullopt;
    const std::filesystem::path file =
        name == ManifestName ? std::filesystem::path(manifestPath) : std::filesystem::path(folder) / name;
    // A manifest file named something else is served only as manifest.json.
    if (name != ManifestName && std::filesystem::path(manifestPath).filename() == name)
        return std::nullopt;
    // Only files that are themselves in the folder: a link could lead anywhere.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec)))
        return std::nullopt;
    return file.string();
}
