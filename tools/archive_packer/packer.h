#pragma once
// Packs the script archive and the configuration-table archive from folders (formats in
// docs/archives.md). Failures throw std::runtime_error with a message naming the path.

#include <filesystem>
#include <string>

namespace archive_packer {

// Every ".lua" file under scriptDir as "Luas/<relative path>", sorted by that path.
void PackScripts(const std::filesystem::path& scriptDir, const std::filesystem::path& out,
                 const std::string& password);

// One inner archive "Config/<zone>.zip" (no password) per top-level folder of configDir, sorted
// by name, inside an outer archive with the password. An inner archive lists the zone's folder
// entry, then for each folder its files (sorted) followed by its sub-folders (sorted, each
// after its own folder entry): the reader groups tables by the folder entry before them.
void PackConfig(const std::filesystem::path& configDir, const std::filesystem::path& out,
                const std::string& password);

// The command line: "luas|cfg <dir> <out> [--password <pw>|--password=<pw>]". Returns the exit code.
int Run(int argc, const char* const* argv);

}  // namespace archive_packer
