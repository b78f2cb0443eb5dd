#pragma once
// Unpacking zip archives into a folder and packing files and folders into one, with an
// optional classic zip password (empty means none), plus the two readers of the
// configuration-table archive. Every failure is reported by log lines and the result, never
// by an exception.
//
// Unpacking never loses a good file and never writes outside the output folder: each file
// entry goes to a short-named temporary file beside its target and replaces the target only
// once its data passed the size, CRC and password checks. Entry names are normalised first
// (backslashes separate, "." drops, ".." takes back the segment before it); an entry whose
// name is absolute, has a drive letter, or resolves (also through links already on disk)
// outside the output folder is skipped with the error line "[ZipUtility.UnzipFile]: skipped
// entry ...", the rest of the archive still unpacks, and the result is false: an archive that
// did not unpack whole is not reported as unpacked. Entries refused by the callback, entries
// with an empty name and entries that name the output folder itself (".", "./", "d/../") are left
// out without changing the result.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/zip/zip_reader.h"
#include "host/ConfigTables.h"

class ZipUtility {
public:
  // Lets a caller veto or observe entries while unpacking.
  class UnzipCallback {
  public:
    virtual ~UnzipCallback() = default;
    // False skips the entry.
    virtual bool OnPreUnzip(const engine::zip::EntryInfo& entry) { return true; }
    // Called after a file entry was written (not for folders).
    virtual void OnPostUnzip(const engine::zip::EntryInfo& entry) {}
    // Called exactly once per unpack call with its result.
    virtual void OnFinished(bool result) {}
  };

  // Lets a caller veto or observe entries while packing; entry is the entry name.
  class ZipCallback {
  public:
    virtual ~ZipCallback() = default;
    virtual bool OnPreZip(const std::string& entry) { return true; }
    virtual void OnPostZip(const std::string& entry) {}
    virtual void OnFinished(bool result) {}
  };

  // outputPath is a text prefix: an entry lands at outputPath + its normalised name, so callers
  // pass it with a trailing "/". The folder outputPath is created when missing. True only when
  // every entry the callback did not refuse was unpacked; OnFinished gets the same result.
  static bool UnzipFile(const std::string& filePathName, const std::string& outputPath,
                        const std::string& password = {}, UnzipCallback* unzipCallback = nullptr);
  // The stream must be seekable; it is destroyed when the unpack ends. Null counts as missing.
  static bool UnzipFile(std::unique_ptr<std::istream> inputStream, const std::string& outputPath,
                        const std::string& password = {}, UnzipCallback* unzipCallback = nullptr);
  // Empty bytes count as missing.
  static bool UnzipFile(std::span<const std::uint8_t> fileBytes, const std::string& outputPath,
                        const std::string& password = {}, UnzipCallback* unzipCallback = nullptr);

  // An unpack of the archive file at a path done in slices, the archive kept open between them:
  // each Step writes about a budget of bytes or spends about a budget of time, then returns, so
  // a caller spreads one large archive over frames. The rules, log lines, callbacks and result
  // are UnzipFile's; an entry may be cut between two steps, its data then waiting in its
  // temporary file. Destroying an unfinished unpacker removes that file and touches no target;
  // OnFinished is then never called. Nothing is opened or written before the first Step, which
  // starts reading the archive's directory on a thread of its own; steps return More at once
  // until it is read (the unpacker waits for that thread when destroyed meanwhile).
  class Unpacker {
  public:
    enum class Status { More, Done, Failed };

    Unpacker(std::string filePathName, std::string outputPath, std::string password = {},
             UnzipCallback* unzipCallback = nullptr);
    ~Unpacker();
    Unpacker(const Unpacker&) = delete;
    Unpacker& operator=(const Unpacker&) = delete;

    // Works until at least byteBudget bytes were written in this step (an entry begun counts
    // kEntryCost beside its data) or timeBudget has passed, both looked at after each read of at
    // most the bytes left in the budget; at least one such read or one entry is done. More while
    // the archive is not done; Done or Failed (with UnzipFile's result) once it is, and again on
    // every later call.
    Status Step(std::size_t byteBudget, std::chrono::microseconds timeBudget);
    // Called with a file entry's target when something other than a folder lies there, just
    // before the entry's new file replaces it: it may move the old one away, so that its blocks
    // are freed elsewhere than in the step. Set before the first Step.
    void OnReplace(std::function<void(const std::string& target)> setAside);
    Status status() const;
    // Entry data written so far.
    std::uint64_t bytesWritten() const;

    // What beginning an entry costs a step beside its data (creating and moving its file).
    static constexpr std::size_t kEntryCost = 4096;

  private:
    friend class ZipUtility;
    struct State;
    Unpacker(std::function<engine::zip::ZipReader()> open, std::string outputPath, UnzipCallback* unzipCallback);
    std::unique_ptr<State> s_;
  };

  // Packs files and folders (compression level 6). A file is one entry named after it; a folder
  // is its folder entry, its files (by name) and its sub-folders, walked the same way. Nothing
  // is written to outputPathName unless every path succeeded.
  static bool Zip(const std::vector<std::string>& fileOrDirectoryArray, const std::string& outputPathName,
                  const std::string& password = {}, ZipCallback* zipCallback = nullptr);

  // The configuration archive's zone readers. The first finds the inner archive of the zone
  // (the entry "/" + name == zone path without its trailing slash + ".zip") inside the outer
  // archive; the second reads a zone's tables and groups in archive order. Failures are logged
  // and give nothing.
  static std::optional<std::vector<std::uint8_t>> GetConfigZoneDataFromZip(std::span<const std::uint8_t> zip,
                                                                          const std::string& zonePath,
                                                                          const std::string& password);
  static std::optional<ConfigZoneData> UnzipConfigZoneFromZip(std::span<const std::uint8_t> zip,
                                                              const std::string& configZonePath,
                                                              const std::string& password);

  static constexpr std::size_t kUnpackBufferSize = 1048576;
  static constexpr std::size_t kConfigBufferSize = 131072;
};

// Observes nothing after a file entry; kept for callers that name it.
class ZipCallBack : public ZipUtility::UnzipCallback {
public:
  void OnPostUnzip(const engine::zip::EntryInfo& entry) override {}
};
