#pragma once
// Files and folders of the hot-update folder set aside and deleted on a worker thread. Freeing a
// large file's blocks stalls the caller (hundreds of milliseconds for 200 MB on a busy disk with
// online discard), while renaming it into the trash changes only metadata. A folder's trash is
// its sub-folder ".trash"; nothing else is ever put there (package names under it are refused),
// so whatever a killed process left in it is deleted by the next EmptyLeftovers, and nothing in
// it is ever game data.
//
// Entries are named "<process token>-<n>": the token is drawn once per process, so the leftovers
// of another process are told from this one's own entries. The worker is one thread for the
// process, started on the first deletion; at exit it stops after the entry it is deleting (the
// rest is a leftover for the next start).
//
// Main thread only, except what the worker does by itself.

#include <optional>
#include <string>

class TrashBin {
public:
  static constexpr const char* kFolder = ".trash";

  // Renames path (a file, link or folder inside root) into root's trash; its place in the trash,
  // or nothing with the reason when it cannot be moved (it then stays where it was). Nothing is
  // deleted yet: the caller either puts it back or hands it to Delete.
  static std::optional<std::string> SetAside(const std::string& root, const std::string& path, std::string* why = nullptr);
  // Queues the deletion of an entry SetAside gave.
  static void Delete(const std::string& trashEntry);
  // SetAside and Delete. True when nothing lies at path.
  static bool Discard(const std::string& root, const std::string& path, std::string* why = nullptr);
  // Queues the deletion of whatever another process left in root's trash (listed on the worker).
  static void EmptyLeftovers(const std::string& root);

  // While held, the worker starts no deletion (tests look at the trash meanwhile).
  static void Hold(bool held);
  // Whether nothing is queued or being deleted.
  static bool Idle();
  // Waits until Idle (tests, benchmarks and the reset between tests); releases a hold first.
  static void WaitIdle();
  // Logs the deletions that failed since the last call, one error line each.
  static void ReportFailures();
};
