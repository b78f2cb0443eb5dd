/*
 * Turns a folder of scripts or of configuration tables into one zip file. Run reads the arguments
 * and calls PackScripts, which writes the files straight into the archive, or PackConfig, which
 * builds an archive in memory per zone through the recursive AddFolder and stores it in the outer
 * one. Names are sorted before writing because directory iteration has no fixed order. Errors
 * travel up as exceptions, and Run turns them into a message and an exit code.
 */
#include "tools/archive_packer/packer.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <vector>

#include "engine/core/read_file.h"
#include "engine/core/settings.h"
#include "engine/zip/zip_writer.h"

namespace fs = std::filesystem;
using engine::zip::ZipWriter;

namespace archive_packer {
namespace {

// Plain entries get a fixed date so that the same folder packs to the same bytes.
constexpr std::time_t kEntryDate = 315532800;  // 1980-01-01, the earliest zip date

std::string ReadFile(const fs::path& path) {
  // A file that cannot be read stops the packing instead of being left out; the text is moved out
  // of the optional, not copied.
  std::optional<std::string> data = engine::ReadWholeFileText(path.string());
  if (!data) throw std::runtime_error("cannot read " + path.string());
  return std::move(*data);
}

void RequireFolder(const fs::path& dir) {
  if (!fs::is_directory(dir)) throw std::runtime_error("not a folder: " + dir.string());
}

void PrepareOutput(const fs::path& out) {
  // A bare file name such as "out.zip" has an empty parent, and there is nothing to create for it.
  if (out.has_parent_path()) fs::create_directories(out.parent_path());
}

// Appends to both vectors without clearing them, so callers pass empty ones. Names compare by
// byte, which puts "B" before "a"; entries that are neither file nor folder are dropped.
void SortedChildren(const fs::path& dir, std::vector<fs::path>& files, std::vector<fs::path>& folders) {
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    if (e.is_directory()) {
      folders.push_back(e.path());
    } else if (e.is_regular_file()) {
      files.push_back(e.path());
    }
  }
  auto byName = [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); };
  std::sort(files.begin(), files.end(), byName);
  std::sort(folders.begin(), folders.end(), byName);
}

void AddFolder(ZipWriter& zone, const fs::path& dir, const std::string& name) {
  zone.AddDirectory(name + "/", kEntryDate);
  std::vector<fs::path> files;
  std::vector<fs::path> folders;
  SortedChildren(dir, files, folders);
  // Files go in before the recursion: once a sub-folder's entry is written, a later file would be
  // grouped with that sub-folder.
  for (const fs::path& file : files) zone.AddFile(name + "/" + file.filename().string(), ReadFile(file), kEntryDate);
  for (const fs::path& sub : folders) AddFolder(zone, sub, name + "/" + sub.filename().string());
}

}  // namespace

void PackScripts(const fs::path& scriptDir, const fs::path& out, const std::string& password) {
  RequireFolder(scriptDir);
  std::vector<std::string> scripts;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(scriptDir)) {
    // The extension has to match exactly, so "a.LUA" is not packed.
    if (e.is_regular_file() && e.path().extension() == ".lua") {
      // generic_string writes forward slashes on every platform, as entry names in a zip need.
      scripts.push_back(fs::relative(e.path(), scriptDir).generic_string());
    }
  }
  std::sort(scripts.begin(), scripts.end());
  // Comes after the folder check, so a wrong input path creates no output folder.
  PrepareOutput(out);
  ZipWriter archive = ZipWriter::ToFile(out.string(), password);
  for (const std::string& script : scripts) archive.AddFile("Luas/" + script, ReadFile(scriptDir / script), kEntryDate);
  archive.Finish();
}

void PackConfig(const fs::path& configDir, const fs::path& out, const std::string& password) {
  RequireFolder(configDir);
  std::vector<fs::path> files;
  std::vector<fs::path> zones;
  SortedChildren(configDir, files, zones);
  // A file directly in configDir belongs to no zone; it is reported and packing goes on.
  for (const fs::path& file : files) std::cerr << "archive_packer: not in a zone folder, skipped: " << file.string() << "\n";
  PrepareOutput(out);
  ZipWriter archive = ZipWriter::ToFile(out.string(), password);
  for (const fs::path& zoneDir : zones) {
    std::string zone = zoneDir.filename().string();
    ZipWriter inner = ZipWriter::ToMemory("", 6);
    AddFolder(inner, zoneDir, zone);
    // Finish returns the inner archive's bytes, so the zone must be filled completely before this.
    archive.AddFile("Config/" + zone + ".zip", inner.Finish(), kEntryDate);
  }
  archive.Finish();
}

int Run(int argc, const char* const* argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<std::string> password;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Needs a following argument. A trailing --password counts as positional, so after the three
    // expected ones it makes four and the usage is printed.
    if (args[i] == "--password" && i + 1 < args.size()) {
      password = args[++i];
    } else if (args[i].rfind("--password=", 0) == 0) {
      // 11 is the length of "--password=". An empty rest still counts as a given password and
      // replaces the one from the settings; with several, the last wins.
      password = args[i].substr(11);
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 3 || (positional[0] != "luas" && positional[0] != "cfg")) {
    std::cerr << "usage: archive_packer luas <scriptdir> <out/Luas.zip> [--password <pw>]\n"
                 "       archive_packer cfg <configdir> <out/cfg.zip> [--password <pw>]\n";
    // 2 means a wrong command line, 1 a failure while packing.
    return 2;
  }
  try {
    if (positional[0] == "luas") {
      PackScripts(positional[1], positional[2], password.value_or(engine::Settings::LuasZipPassword()));
    } else {
      PackConfig(positional[1], positional[2], password.value_or(engine::Settings::CfgZipPassword()));
    }
  } catch (const std::exception& e) {
    std::cerr << "archive_packer: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace archive_packer
