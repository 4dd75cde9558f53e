#pragma once

#include <optional>
#include <string>

// What the shop serves under /update/: the signed update document named by
// --update-manifest as "manifest.json", and the files beside it (the
// installers it names) by their plain names. Nothing else of the file system.
class UpdateFiles
{
public:
    static constexpr const char* ManifestName = "manifest.json";

    UpdateFiles() = default;
    explicit UpdateFiles(const std::string& manifestPath);

    bool enabled() const { return !manifestPath.empty(); }

    // The file behind /update/NAME: the manifest, or a regular file (not a
    // link) in its folder whose name is plain (no folder, no leading dot).
    std::optional<std::string> path(const std::string& name) const;

private:
    std::string manifestPath;
    std::string folder;
};
