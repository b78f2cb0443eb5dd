/*
 * Wraps std::filesystem and file streams into whole-file and folder operations that keep no state
 * between calls. Reads are passed on to the core file readers, and both write functions end in
 * WriteAllBytes, which fills a temporary file and renames it over the target. Writing and moving
 * first make sure that the target's parent folder exists.
 */
#include "engine/io/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "engine/core/read_file.h"

namespace engine {
namespace fs = std::filesystem;
namespace {

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

bool EnsureParent(const std::string& path, std::string* error) {
  // A bare name such as "a.json" has an empty parent and needs no folder; for "x/y/a.json" both x
  // and x/y are created if missing.
  fs::path parent = fs::path(path).parent_path();
  if (parent.empty()) return true;
  std::error_code ec;
  if (fs::is_directory(parent, ec)) return true;
  fs::create_directories(parent, ec);
  // An error alone does not decide: if something else created the folder in the meantime, the goal
  // is still met.
  if (ec && !fs::is_directory(parent)) {
    SetError(error, "cannot create folder " + parent.string() + ": " + ec.message());
    return false;
  }
  return true;
}

}  // namespace

bool File::Exists(const std::string& path) {
  std::error_code ec;
  // A failed query gives false through the error code, and so does a folder.
  return fs::is_regular_file(path, ec);
}

std::optional<std::vector<std::uint8_t>> File::ReadAllBytes(const std::string& path, std::string* error) {
  return ReadWholeFile(path, error);
}

std::optional<std::string> File::ReadAllText(const std::string& path, std::string* error) {
  return ReadWholeFileText(path, error);
}

bool File::WriteAllBytes(const std::string& path, std::span<const std::uint8_t> data, std::string* error) {
  if (path.empty()) {
    SetError(error, "empty file name");
    return false;
  }
  if (!EnsureParent(path, error)) return false;
  // Placed beside the target, so the rename normally stays within one file system.
  std::string temp = path + ".tmp";
  {
    // The inner scope closes the stream before the rename, since Windows can refuse to rename an
    // open file; trunc discards what an earlier attempt left behind.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      SetError(error, "cannot write " + temp + ": " + std::strerror(errno));
      return false;
    }
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Flushing here brings a late failure, such as a full disk, into the stream state while it can
    // still be reported; the destructor would swallow it.
    out.flush();
    if (!out) {
      SetError(error, "cannot write " + temp);
      out.close();
      std::error_code ec;
      fs::remove(temp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) {
    // The message has to be built before remove, which reuses ec.
    SetError(error, "cannot replace " + path + ": " + ec.message());
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

bool File::WriteAllText(const std::string& path, std::string_view text, std::string* error) {
  return WriteAllBytes(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                       error);
}

bool File::Delete(const std::string& path, std::string* error) {
  std::error_code ec;
  // fs::remove would also delete an empty folder, so folders are turned away first.
  if (fs::is_directory(path, ec)) {
    SetError(error, path + " is a folder");
    return false;
  }
  // For a missing file remove returns false without setting ec, which is why only ec is tested.
  fs::remove(path, ec);
  if (ec) {
    SetError(error, "cannot delete " + path + ": " + ec.message());
    return false;
  }
  return true;
}

bool File::Move(const std::string& from, const std::string& to, std::string* error) {
  if (!EnsureParent(to, error)) return false;
  std::error_code ec;
  // A rename copies nothing, so a move to another file system fails with an error; an existing
  // target file is replaced.
  fs::rename(from, to, ec);
  if (ec) {
    SetError(error, "cannot move " + from + " to " + to + ": " + ec.message());
    return false;
  }
  return true;
}

std::optional<std::uint64_t> File::Size(const std::string& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  // Nothing instead of 0, so a failed query can be told from an empty file.
  if (ec) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

bool Directory::Exists(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool Directory::Create(const std::string& path, std::string* error) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return true;
  fs::create_directories(path, ec);
  // The folder's presence afterwards is the test, whatever ec says.
  if (!fs::is_directory(path)) {
    SetError(error, "cannot create folder " + path + ": " + ec.message());
    return false;
  }
  return true;
}

namespace {
std::optional<std::vector<std::string>> List(const std::string& path, bool wantDirectories) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return std::nullopt;
  std::vector<std::string> names;
  fs::directory_iterator it(path, ec);
  if (ec) return std::nullopt;
  for (const auto& entry : it) {
    std::error_code e2;
    bool isDir = entry.is_directory(e2);
    // When files are wanted, an entry must also be a regular file, which leaves out devices and
    // sockets.
    if (isDir == wantDirectories && (isDir || entry.is_regular_file(e2))) names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order; this sorts by character value, so "B.txt" comes
  // before "a.txt".
  std::sort(names.begin(), names.end());
  return names;
}
}  // namespace

std::optional<std::vector<std::string>> Directory::GetFiles(const std::string& path) { return List(path, false); }
std::optional<std::vector<std::string>> Directory::GetDirectories(const std::string& path) { return List(path, true); }

bool Directory::Delete(const std::string& path, bool recursive, std::string* error) {
  std::error_code ec;
  // A folder that is already missing counts as deleted.
  if (!fs::exists(path, ec)) return true;
  if (!fs::is_directory(path, ec)) {
    SetError(error, path + " is not a folder");
    return false;
  }
  // Without recursive, remove fails on a folder that still has entries, and the error is reported
  // below.
  if (recursive) fs::remove_all(path, ec);
  else fs::remove(path, ec);
  if (ec) {
    SetError(error, "cannot delete folder " + path + ": " + ec.message());
    return false;
  }
  return true;
}

}  // namespace engine
