/*
 * Splits a deletion into a quick rename on the caller's thread and a slow recursive removal on one
 * worker thread. SetAside moves a path into the trash under a name of this process, and Delete
 * queues that name; EmptyLeftovers queues the trash folder itself. The queue, the flags and the
 * failure list share one mutex, which the worker lets go of while it touches the disk. The worker
 * only collects failures; they are logged on the thread that calls ReportFailures.
 */
#include "hotupdate/TrashBin.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/safe_name.h"

namespace fs = std::filesystem;

namespace {

// This process's part of the trash's names.
const std::string& Token() {
  // The process id alone may come round again after a restart, so a random draw is added. Id 4321
  // and draw 0xab give "p4321x000000ab".
  static const std::string token = [] {
    std::random_device device;
    char text[48];
    std::snprintf(text, sizeof text, "p%ldx%08x", static_cast<long>(::getpid()), static_cast<unsigned>(device()));
    return std::string(text);
  }();
  return token;
}

struct Job {
  std::string path;
  bool leftovers = false;  // path is a trash folder: delete what other processes left in it
};

class Worker {
public:
  // Stops even with jobs queued or held; those are dropped and their entries stay on disk.
  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void Push(Job job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      // Started under the lock, so at most one thread exists; it waits for the mutex until this
      // block ends.
      if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    wake_.notify_all();
  }

  void Hold(bool held) {
    {
      std::lock_guard lock(mutex_);
      held_ = held;
    }
    wake_.notify_all();
  }

  bool Idle() {
    std::lock_guard lock(mutex_);
    return jobs_.empty() && !busy_;
  }

  void WaitIdle() {
    // A held queue would never drain, so the wait below could not end.
    Hold(false);
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
  }

  std::vector<std::string> TakeFailures() {
    std::lock_guard lock(mutex_);
    return std::exchange(failures_, {});
  }

private:
  void Run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return stop_ || (!held_ && !jobs_.empty()); });
      if (stop_) return;
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      // Marks a job that has left the queue but is not finished, so Idle does not answer true too
      // early.
      busy_ = true;
      lock.unlock();
      std::vector<std::string> failed = Work(job);
      lock.lock();
      busy_ = false;
      // Stored before the lock is released, so whoever sees the worker idle also finds the
      // failures.
      failures_.insert(failures_.end(), failed.begin(), failed.end());
      if (jobs_.empty()) idle_.notify_all();
    }
  }

  static void Remove(const fs::path& path, std::vector<std::string>& failed) {
    std::error_code ec;
    // remove_all takes a link itself, not its target, and a missing path is no error.
    fs::remove_all(path, ec);
    if (ec) failed.push_back("cannot delete " + path.string() + ": " + ec.message());
  }

  static std::vector<std::string> Work(const Job& job) {
    std::vector<std::string> failed;
    if (!job.leftovers) {
      Remove(job.path, failed);
      return failed;
    }
    std::vector<fs::path> entries;
    std::error_code ec;
    // Collects the entries before deleting, so the folder does not change under the iterator.
    // rfind at position 0 is a prefix test: the process with token "p4321x000000ab" leaves
    // "p4321x000000ab-0" alone. A listing error ends the loop without a failure line.
    for (fs::directory_iterator it(job.path, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().rfind(Token() + "-", 0) != 0) entries.push_back(it->path());
    for (const fs::path& entry : entries) Remove(entry, failed);
    return failed;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> jobs_;
  std::vector<std::string> failures_;
  bool busy_ = false;
  bool held_ = false;
  bool stop_ = false;
  std::thread thread_;
};

Worker& TheWorker() {
  static Worker worker;
  return worker;
}

}  // namespace

std::optional<std::string> TrashBin::SetAside(const std::string& root, const std::string& path, std::string* why) {
  static std::atomic<unsigned long> counter{0};
  const std::string trash = engine::JoinPath(root, kFolder);
  std::error_code ec;
  fs::create_directory(trash, ec);
  // A link in its place could lead the trash, and the deletions, out of the folder.
  if (!ec && !fs::is_directory(fs::symlink_status(trash, ec))) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) {
    if (why != nullptr) *why = "cannot make the trash " + trash + ": " + ec.message();
    return std::nullopt;
  }
  const std::string entry = trash + "/" + Token() + "-" + std::to_string(counter++);
  fs::rename(path, entry, ec);
  if (ec) {
    if (why != nullptr) *why = "cannot set aside " + path + ": " + ec.message();
    return std::nullopt;
  }
  return entry;
}

void TrashBin::Delete(const std::string& trashEntry) { TheWorker().Push(Job{trashEntry, false}); }

bool TrashBin::Discard(const std::string& root, const std::string& path, std::string* why) {
  std::error_code ec;
  // Asks about the link itself, so one with a missing target is still discarded.
  if (!fs::exists(fs::symlink_status(path, ec))) return true;
  std::optional<std::string> entry = SetAside(root, path, why);
  if (!entry) return false;
  Delete(*entry);
  return true;
}

void TrashBin::EmptyLeftovers(const std::string& root) {
  const std::string trash = engine::JoinPath(root, kFolder);
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(trash, ec))) return;
  TheWorker().Push(Job{trash, true});
}

void TrashBin::Hold(bool held) { TheWorker().Hold(held); }

bool TrashBin::Idle() { return TheWorker().Idle(); }

void TrashBin::WaitIdle() { TheWorker().WaitIdle(); }

void TrashBin::ReportFailures() {
  for (const std::string& line : TheWorker().TakeFailures()) engine::Debug::LogError("TrashBin: " + line);
}
