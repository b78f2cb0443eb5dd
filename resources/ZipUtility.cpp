/*
 * Unpacks zip archives, packs files and folders, and reads configuration tables straight from an
 * archive in memory. Both the stepped and the blocking unpack run through Unpacker::State: the
 * first Step opens the input, and later passes take the entries in order, writing each file under
 * a temporary name and renaming it over its target once complete. A refused entry name is skipped
 * and turns the final result into a failure, while an exception ends the unpack at once. Packing
 * recurses through folders and stops early when a folder fails.
 */
#include "resources/ZipUtility.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "engine/core/log.h"
#include "engine/core/read_file.h"
#include "engine/core/safe_name.h"
#include "engine/zip/zip_writer.h"

namespace fs = std::filesystem;
using engine::Debug;
using engine::zip::EntryInfo;
using engine::zip::ZipError;
using engine::zip::ZipReader;
using engine::zip::ZipWriter;

namespace {

// A failure that ends an unpack: the failure itself, then the unpacker's own line.
void LogUnzipFailure(const char* kind, const std::string& text) {
  Debug::LogError(std::string(kind) + ": " + text);
  Debug::LogError("[ZipUtility.UnzipFile]: " + text);
}

void Finish(ZipUtility::UnzipCallback* callback, bool result) {
  if (callback != nullptr) callback->OnFinished(result);
}

// Used where entry names are compared as text; unlike EntryTarget it folds no "." or ".."
// segments.
std::string Slashed(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

constexpr const char* kOutside = "outside the output folder";

// Why an entry name may not be unpacked (empty when it may), and the name to unpack it under:
// backslashes separate, "." segments drop and ".." takes back the segment before it; a name
// that climbs above the output folder, is absolute or carries a drive letter is refused.
std::string EntryTarget(const std::string& name, std::string& normal) {
  engine::NormalName n = engine::NormalizeRelativeName(name, engine::ParentSegments::kFold);
  normal = n.name;
  switch (n.fault) {
    case engine::NameFault::kNone: return {};
    case engine::NameFault::kParent: return kOutside;
    // For a colon fault, "C:/a" is reported as an absolute name, while "ab:c" gets the general
    // text.
    case engine::NameFault::kColon: return name.size() >= 2 && name[1] == ':' ? "absolute name" : engine::DescribeNameFault(n.fault);
    default: return engine::DescribeNameFault(n.fault);
  }
}

// A name of "." segments and separators only ("." or "./."): the folder itself, not a file.
bool OnlyDots(const std::string& name) {
  // True while the current segment is exactly one dot. The loop runs one past the end to close the
  // last segment: "./." passes, ".." fails at its second dot, and "./" fails on its empty last
  // segment.
  bool dot = false;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      if (!dot) return false;
      dot = false;
    } else if (name[i] == '.' && !dot && (i == 0 || name[i - 1] == '/' || name[i - 1] == '\\')) {
      dot = true;
    } else {
      return false;
    }
  }
  return true;
}

// The path with links already on disk resolved, "." and ".." folded, no trailing "/".
std::string Resolved(const std::string& path) {
  std::error_code ec;
  // Works for a path that does not exist yet: the part on disk is resolved and the rest is folded
  // as text.
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) p = fs::absolute(path).lexically_normal();
  // Trailing slashes are cut next, so "/" becomes the empty string that Inside tests for.
  std::string text = p.lexically_normal().generic_string();
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

bool Inside(const std::string& resolvedRoot, const std::string& target) {
  if (resolvedRoot.empty()) return true;  // the root folder "/"
  std::string t = Resolved(target);
  // The added "/" keeps a sibling out: with the root "/out", "/out/a" is inside but "/out2/a" is
  // not.
  return t == resolvedRoot || t.rfind(resolvedRoot + "/", 0) == 0;
}

std::string JoinEntry(const std::string& parent, const std::string& name) {
  // A top-level entry has an empty parent and must not begin with "/".
  return parent.empty() ? name : parent + "/" + name;
}

std::vector<std::uint8_t> ReadWhole(const fs::path& path) {
  std::string error;
  std::optional<std::vector<std::uint8_t>> bytes = engine::ReadWholeFile(path.string(), &error);
  // Turned into an exception so that ZipFileEntry's catch logs it with its other failures.
  if (!bytes) throw std::runtime_error(error);
  return std::move(*bytes);
}

bool ZipFileEntry(ZipWriter& writer, const fs::path& file, const std::string& parent, ZipUtility::ZipCallback* callback) {
  try {
    std::string name = JoinEntry(parent, file.filename().string());
    // A callback that declines the file leaves it out, which counts as success; OnPostZip is not
    // called for it.
    if (callback != nullptr && !callback->OnPreZip(name)) return true;
    writer.AddFile(name, ReadWhole(file));
    if (callback != nullptr) callback->OnPostZip(name);
    return true;
  } catch (const std::exception& e) {
    Debug::LogError(std::string("[ZipUtility.ZipFile]: ") + e.what());
    return false;
  }
}

bool ZipDirectory(ZipWriter& writer, const fs::path& folder, const std::string& parent, ZipUtility::ZipCallback* callback) {
  Debug::Log("ZipDirectory, _path=" + folder.string());
  try {
    fs::path clean = folder.lexically_normal();
    // "a/b/" still ends in a separator after normalising and so has no file name; its parent path
    // "a/b" gives the entry name "b".
    if (!clean.has_filename()) clean = clean.parent_path();
    std::string entryPath = JoinEntry(parent, clean.filename().string());
    // The closing "/" is what marks an entry as a folder in a zip archive.
    std::string entry = entryPath + "/";
    // Declining a folder leaves out everything below it as well.
    if (callback != nullptr && !callback->OnPreZip(entry)) return true;
    writer.AddDirectory(entry);
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    for (const fs::directory_entry& item : fs::directory_iterator(folder)) {
      if (item.is_directory()) {
        folders.push_back(item.path());
      } else if (item.is_regular_file()) {
        files.push_back(item.path());
      }
    }
    // Directory iteration has no fixed order, so sorting gives the same entry order for the same
    // files.
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const fs::path& file : files) {
      Debug::Log("zip from_file_path=" + entryPath);
      ZipFileEntry(writer, file, entryPath, callback);
    }
    for (const fs::path& sub : folders) {
      Debug::Log("zip from_dir_path=" + entryPath);
      if (!ZipDirectory(writer, sub, entryPath, callback)) {
        Debug::LogError("************zip dir error: path=" + entryPath);
        return false;
      }
    }
    if (callback != nullptr) callback->OnPostZip(entry);
    return true;
  } catch (const std::exception& e) {
    Debug::LogError(std::string("[ZipUtility.ZipDirectory]: ") + e.what());
    return false;
  }
}

bool IsTableFile(const std::string& name) {
  // The parts may stand anywhere in the name: "a.json" is a table, "a.json.meta" is not.
  return (name.find(".json") != std::string::npos || name.find(".locate") != std::string::npos) &&
         name.find(".meta") == std::string::npos;
}

std::string DecodeText(const std::vector<std::uint8_t>& bytes) {
  // Drops a UTF-8 byte order mark, so 5 bytes that begin with one give 2 characters. The size is
  // tested first, so a shorter buffer is not read past its end.
  std::size_t skip = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(skip), bytes.end());
}

}  // namespace

struct ZipUtility::Unpacker::State {
  std::string filePath;                    // the path form: checked and opened at the first step
  std::string password;
  // Run once, on the first step, and then cleared.
  std::function<ZipReader()> open;         // the other forms
  std::string outputPath;
  UnzipCallback* callback = nullptr;
  std::function<void(const std::string&)> onReplace;
  std::optional<ZipReader> reader;         // before the entry's stream, which must go first
  // The resolved output folder that every target is checked against.
  std::string root;
  std::vector<std::uint8_t> buffer;
  std::size_t next = 0;                    // the next entry to begin
  // The file entry being written: its stream, its temporary file and where it goes.
  std::optional<engine::zip::EntryStream> stream;
  std::FILE* out = nullptr;
  fs::path temp;
  fs::path target;
  // Set for refused names only, not for entries the callback declines.
  bool skipped = false;                    // an entry was left out: the unpack is not complete
  bool started = false;
  bool background = true;                  // the archive's directory is read off the main thread
  // The destructor of a future from std::async waits for its thread. Declared after password,
  // which that thread may read, it is destroyed first, so the thread has ended while the password
  // still exists.
  std::future<ZipReader> opening;
  Status status = Status::More;
  // Counts the bytes of all entries, including those of an entry that is dropped later.
  std::uint64_t written = 0;

  ~State() { DropEntry(); }

  // Leaves the entry being written: its temporary file goes, its target stays as it was.
  void DropEntry() {
    // The pointer is cleared as the file is closed, so running this again, as the destructor does
    // after Fail, closes nothing twice.
    if (out != nullptr) std::fclose(std::exchange(out, nullptr));
    if (!temp.empty()) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      temp.clear();
    }
    stream.reset();
  }

  Status End(bool result) {
    // Set before the callback runs; any later Step returns this status without doing more work.
    status = result ? Status::Done : Status::Failed;
    Finish(callback, result);
    return status;
  }

  Status Fail(const char* kind, const char* text) {
    // Comes first, so the temporary file is already gone when the callback hears of the failure.
    DropEntry();
    LogUnzipFailure(kind, text);
    return End(false);
  }

  // False when the unpack ended before it began (a refused input).
  bool Open() {
    started = true;
    // An empty path given to the path form also lands here, because no open function was set, and
    // is refused just below.
    if (!filePath.empty() || !open) {
      if (filePath.empty() || outputPath.empty()) {
        End(false);
        return false;
      }
      // A folder opens as a stream and would only fail later, as a damaged archive.
      std::error_code ec;
      const bool folder = fs::is_directory(filePath, ec);
      auto in = std::make_unique<std::ifstream>(filePath, std::ios::binary);
      if (folder || !*in) {
        Debug::LogError("[ZipUtility.UnzipFile]: cannot open \"" + filePath + "\": " + std::strerror(folder ? EISDIR : errno));
        End(false);
        return false;
      }
      // std::function needs a copyable callable, and a unique_ptr is not one, so it travels inside
      // a shared_ptr. The call moves the stream out, which is why open can run only once.
      auto owned = std::make_shared<std::unique_ptr<std::istream>>(std::move(in));
      open = [this, owned] { return ZipReader::OpenStream(std::move(*owned), password); };
    }
    std::error_code ec;
    fs::create_directories(outputPath, ec);
    // Step catches this and reports it as an IOError.
    if (ec) throw fs::filesystem_error("cannot create the output folder", outputPath, ec);
    // Reading the directory of an archive of many entries takes tens of milliseconds: a sliced
    // unpack has it read on a thread of its own and goes on once it is there.
    if (background) opening = std::async(std::launch::async, std::move(open));
    else Opened(open());
    open = nullptr;
    return true;
  }

  void Opened(ZipReader r) {
    reader.emplace(std::move(r));
    // Resolved after Open has created the folder, so links along its path are followed.
    root = Resolved(outputPath);
    buffer.resize(ZipUtility::kUnpackBufferSize);
  }

  // False while the directory is still being read.
  bool Ready() {
    // The forms that open on the calling thread have set the reader by now, so the future, which
    // is not valid for them, is never touched.
    if (reader) return true;
    // A wait of zero seconds only asks and does not block the calling thread.
    if (opening.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    // Rethrows whatever the thread threw; Step's handlers then end the unpack as for any other
    // failure.
    Opened(opening.get());
    return true;
  }

  // Starts a file entry beside its target; a failing entry never replaces a good file.
  void BeginEntry(const EntryInfo& entry, const std::string& targetText) {
    fs::path targetPath(targetText);
    fs::path folder = targetPath.parent_path();
    // No folder is made here. Folders come from their own entries, so "a/b.txt" needs "a/" on disk
    // already or earlier in the archive.
    if (!fs::is_directory(folder)) throw fs::filesystem_error("could not find the folder of the entry", targetPath,
                                                              std::make_error_code(std::errc::no_such_file_or_directory));
    stream.emplace(reader->Open(entry.index));
    // Short whatever the entry's name, so a name near the file-name limit still unpacks.
    static std::atomic<unsigned> counter{0};
    // Lies in the target's own folder so that the rename stays within one file system. The process
    // id and the counter keep parallel unpacks apart, as in ".unz812-0.tmp".
    fs::path tempPath = folder / (".unz" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp");
    // "x": never follow or reuse something already lying under the temporary name.
    out = std::fopen(tempPath.c_str(), "wbx");
    if (out == nullptr) {
      throw fs::filesystem_error("cannot create a temporary file", tempPath, std::error_code(errno, std::generic_category()));
    }
    // Recorded only once the file was created, so DropEntry never removes a file that someone else
    // made under that name.
    temp = std::move(tempPath);
    target = std::move(targetPath);
  }

  // One read of at most room bytes into the entry's file; at its end the file replaces the target.
  std::size_t Continue(std::size_t room) {
    // Nothing read means the entry has ended; the steps after the if then complete it and return
    // 0.
    const std::size_t n = stream->Read(buffer.data(), std::min(room, buffer.size()));
    if (n > 0) {
      if (std::fwrite(buffer.data(), 1, n, out) != n) {
        throw fs::filesystem_error("cannot write", temp, std::error_code(errno, std::generic_category()));
      }
      written += n;
      return n;
    }
    // A copy, because the stream is gone by the time the callback receives it.
    const EntryInfo info = stream->info();
    // Closing flushes the last buffered bytes, so a full disk may show only here. It has to
    // succeed before the old file is replaced.
    if (std::fclose(std::exchange(out, nullptr)) != 0) {
      throw fs::filesystem_error("cannot write", temp, std::error_code(errno, std::generic_category()));
    }
    if (onReplace) {
      std::error_code ec;
      // Looks at a link itself instead of following it, so even a link that leads nowhere is
      // reported before it is replaced.
      const fs::file_status old = fs::symlink_status(target, ec);
      if (fs::exists(old) && !fs::is_directory(old)) onReplace(target.string());
    }
    fs::rename(temp, target);
    // The file now lives under its final name, so DropEntry has nothing left to remove.
    temp.clear();
    stream.reset();
    if (callback != nullptr) callback->OnPostUnzip(info);
    return 0;
  }

  Status Step(std::size_t byteBudget, std::chrono::microseconds timeBudget) {
    if (status != Status::More) return status;
    const auto start = std::chrono::steady_clock::now();
    // A budget of zero is raised to one byte.
    const std::size_t budget = std::max<std::size_t>(1, byteBudget);
    std::size_t used = 0;
    try {
      // When Open returns false, End has already stored the status and told the callback.
      if (!started && !Open()) return status;
      if (!Ready()) return Status::More;
      for (bool first = true;; first = false) {
        // The first pass skips both limits, so a call gets some work done even when its time
        // budget is zero.
        if (!first && (used >= budget || std::chrono::duration_cast<std::chrono::microseconds>(
                                                 std::chrono::steady_clock::now() - start) >= timeBudget))
          return Status::More;
        if (stream) {
          // With a budget of 1000 and 600 already used, at most 400 more bytes are read.
          used += Continue(used < budget ? budget - used : 1);
          continue;
        }
        const std::vector<EntryInfo>& entries = reader->Entries();
        if (next >= entries.size()) {
          // Closed before End, so the callback runs when the unpacker no longer reads the archive.
          reader->Close();
          return End(!skipped);
        }
        // Moves on before any check, so each continue below goes to the following entry.
        const EntryInfo& entry = entries[next++];
        if (entry.name.empty()) continue;
        // An entry the callback declines does not count as skipped, and the unpack can still end
        // as Done.
        if (callback != nullptr && !callback->OnPreUnzip(entry)) continue;
        std::string normal;
        std::string reason = EntryTarget(entry.name, normal);
        // "./", "d/../" or ".": the output folder itself, which exists already.
        if (reason == engine::DescribeNameFault(engine::NameFault::kEmpty) && (entry.isDirectory || OnlyDots(entry.name))) continue;
        std::string targetText;
        // This one name gets a separator when outputPath has none at its end.
        if (normal == "StreamingAssets") {
          bool separated = outputPath.back() == '/' || outputPath.back() == '\\';
          targetText = outputPath + (separated ? "" : "/") + normal;
        } else {
          // The name is appended directly, so outputPath has to end in a separator: "out/" and
          // "a.txt" give "out/a.txt", while "out" would give "outa.txt", which Inside refuses.
          targetText = outputPath + normal;
        }
        // EntryTarget judged the name as text only; this check also follows links already on disk,
        // which could lead out of the output folder.
        if (reason.empty() && !Inside(root, targetText)) reason = kOutside;
        if (!reason.empty()) {
          Debug::LogError("[ZipUtility.UnzipFile]: skipped entry \"" + entry.name + "\": " + reason);
          skipped = true;
          continue;
        }
        // A fixed charge per entry, so a long run of folders or empty files uses up the byte
        // budget too.
        used += ZipUtility::Unpacker::kEntryCost;
        if (entry.isDirectory) {
          std::error_code ec;
          // A folder that exists already is no error.
          fs::create_directories(targetText, ec);
          if (ec) throw fs::filesystem_error("cannot create a folder", targetText, ec);
          continue;
        }
        // Only opens the entry; the following passes move its bytes through Continue.
        BeginEntry(entry, targetText);
      }
    } catch (const ZipError& e) {
      return Fail("ZipError", e.what());
    } catch (const fs::filesystem_error& e) {
      // Must stand before the std::exception handler, which would otherwise take these errors too.
      return Fail("IOError", e.what());
    } catch (const std::exception& e) {
      return Fail("Error", e.what());
    }
  }
};

// Only stores its arguments; the disk is not touched before the first Step.
ZipUtility::Unpacker::Unpacker(std::string filePathName, std::string outputPath, std::string password,
                               UnzipCallback* unzipCallback)
    : s_(std::make_unique<State>()) {
  s_->filePath = std::move(filePathName);
  s_->password = std::move(password);
  s_->outputPath = std::move(outputPath);
  s_->callback = unzipCallback;
}

ZipUtility::Unpacker::Unpacker(std::function<ZipReader()> open, std::string outputPath, UnzipCallback* unzipCallback)
    : s_(std::make_unique<State>()) {
  // A function handed in by the caller is run on the thread that calls Step.
  s_->background = false;
  s_->open = std::move(open);
  s_->outputPath = std::move(outputPath);
  s_->callback = unzipCallback;
}

// Defined here because State is complete only in this source, and unique_ptr needs the full type
// to delete it.
ZipUtility::Unpacker::~Unpacker() = default;

ZipUtility::Unpacker::Status ZipUtility::Unpacker::Step(std::size_t byteBudget, std::chrono::microseconds timeBudget) {
  return s_->Step(byteBudget, timeBudget);
}

void ZipUtility::Unpacker::OnReplace(std::function<void(const std::string& target)> setAside) {
  s_->onReplace = std::move(setAside);
}

ZipUtility::Unpacker::Status ZipUtility::Unpacker::status() const { return s_->status; }
std::uint64_t ZipUtility::Unpacker::bytesWritten() const { return s_->written; }

namespace {

// With both budgets at their maximum a Step runs until the unpack ends. The callers have the
// background reading off, so the loop does not spin while waiting for a thread.
bool UnpackWhole(ZipUtility::Unpacker& unpacker) {
  ZipUtility::Unpacker::Status status;
  do {
    status = unpacker.Step(std::numeric_limits<std::size_t>::max(), std::chrono::microseconds::max());
  } while (status == ZipUtility::Unpacker::Status::More);
  return status == ZipUtility::Unpacker::Status::Done;
}

}  // namespace

bool ZipUtility::UnzipFile(const std::string& filePathName, const std::string& outputPath, const std::string& password,
                           UnzipCallback* unzipCallback) {
  Unpacker unpacker(filePathName, outputPath, password, unzipCallback);
  // Reads the archive's directory on this thread, since the call blocks until the end anyway.
  unpacker.s_->background = false;
  return UnpackWhole(unpacker);
}

bool ZipUtility::UnzipFile(std::unique_ptr<std::istream> inputStream, const std::string& outputPath,
                           const std::string& password, UnzipCallback* unzipCallback) {
  if (!inputStream || outputPath.empty()) {
    // No Unpacker exists yet, so the callback is told of the failure from here.
    Finish(unzipCallback, false);
    return false;
  }
  auto owned = std::make_shared<std::unique_ptr<std::istream>>(std::move(inputStream));
  Unpacker unpacker([owned, password] { return ZipReader::OpenStream(std::move(*owned), password); }, outputPath,
                    unzipCallback);
  return UnpackWhole(unpacker);
}

bool ZipUtility::UnzipFile(std::span<const std::uint8_t> fileBytes, const std::string& outputPath,
                           const std::string& password, UnzipCallback* unzipCallback) {
  if (fileBytes.empty() || outputPath.empty()) {
    Finish(unzipCallback, false);
    return false;
  }
  // The span does not own its bytes. They only have to last until this call returns, because the
  // whole unpack happens within it.
  Unpacker unpacker([fileBytes, password] { return ZipReader::OpenBytes(fileBytes, password); }, outputPath,
                    unzipCallback);
  return UnpackWhole(unpacker);
}

bool ZipUtility::Zip(const std::vector<std::string>& fileOrDirectoryArray, const std::string& outputPathName,
                     const std::string& password, ZipCallback* zipCallback) {
  if (outputPathName.empty()) return false;
  bool result = true;
  try {
    ZipWriter writer = ZipWriter::ToFile(outputPathName, password, 6);
    for (const std::string& path : fileOrDirectoryArray) {
      std::error_code ec;
      if (fs::is_directory(path, ec)) {
        // With an empty parent only the last part of the path is kept: the folder "data/cfg" is
        // stored as "cfg/".
        result = ZipDirectory(writer, path, "", zipCallback);
      } else if (fs::is_regular_file(path, ec)) {
        result = ZipFileEntry(writer, path, "", zipCallback);
      } else {
        Debug::LogError("[ZipUtility.Zip]: no such file or folder: " + path);
        result = false;
      }
      // The first path that fails ends the packing; the remaining ones are not looked at.
      if (!result) break;
    }
    // An unfinished writer is discarded, so a failed packing leaves no archive behind.
    if (result) writer.Finish();
  } catch (const std::exception& e) {
    Debug::LogError(std::string("[ZipUtility.Zip]: ") + e.what());
    result = false;
  }
  // Runs after the try block, when the writer has been destroyed and the outcome is settled.
  if (zipCallback != nullptr) zipCallback->OnFinished(result);
  return result;
}

std::optional<std::vector<std::uint8_t>> ZipUtility::GetConfigZoneDataFromZip(std::span<const std::uint8_t> zip,
                                                                             const std::string& zonePath,
                                                                             const std::string& password) {
  // Both "/Config/zone1" and "/Config/zone1/" become "/Config/zone1.zip", which matches the entry
  // "Config/zone1.zip" once a "/" is put before it.
  std::string target = zonePath;
  if (!target.empty() && target.back() == '/') target.pop_back();
  target += ".zip";
  try {
    ZipReader reader = ZipReader::OpenBytes(zip, password);
    for (const EntryInfo& entry : reader.Entries()) {
      if ("/" + Slashed(entry.name) == target) return reader.ReadAll(entry.index, kConfigBufferSize);
    }
  } catch (const std::exception& e) {
    Debug::LogError(std::string("[ZipUtility.GetConfigZoneDataFromZip]: ") + e.what());
  }
  // Reached for an absent entry as well as after a failure; only the failure has logged a line.
  return std::nullopt;
}

std::optional<ConfigZoneData> ZipUtility::UnzipConfigZoneFromZip(std::span<const std::uint8_t> zip,
                                                                const std::string& configZonePath,
                                                                const std::string& password) {
  try {
    ZipReader reader = ZipReader::OpenBytes(zip, password);
    ConfigZoneData data;
    std::vector<std::uint8_t> buffer;  // every table is read through this one
    std::vector<std::string> pending;
    // The folder whose tables are being gathered. With the zone "/Config/z/" and the entries "z/",
    // "z/a/", "z/a/x.json", "z/b/", "z/b/y.json", the group "/Config/z/a/" gets x.json when "z/b/"
    // is met, and "/Config/z/b/" gets y.json after the loop.
    std::optional<std::string> group;
    for (const EntryInfo& entry : reader.Entries()) {
      std::string name = Slashed(entry.name);
      bool folder = !name.empty() && name.back() == '/';
      std::optional<std::string> next = group;
      // The zone's own folder entry starts no group.
      if (folder && "/Config/" + name != configZonePath) next = "/Config/" + name;
      // A new folder entry closes the group before it, even when that group gathered no tables.
      if (group && next != group) {
        data.groups.Set(*group, pending);
        pending.clear();
      }
      if (!folder && IsTableFile(name)) {
        std::string key = "/Config/" + name;
        reader.ReadAll(entry.index, buffer, kConfigBufferSize);
        // The text is stored under the same full key that the group's list holds, so a list leads
        // straight to its texts.
        data.texts.Set(key, DecodeText(buffer));
        pending.push_back(key);
      }
      group = next;
    }
    // Tables still pending belong to the last group, unless it was stored already.
    if (group && !pending.empty() && !data.groups.Contains(*group)) data.groups.Set(*group, pending);
    return data;
  } catch (const std::exception& e) {
    // Tables read before the failure are dropped with data; the caller gets the whole zone or
    // nothing.
    Debug::LogError(std::string("[ZipUtility.UnzipConfigZoneFromZip]: ") + e.what());
  }
  return std::nullopt;
}
