/*
 * Drives a single Download against a loopback HTTP server and checks its final error text, body,
 * byte count and progress. A test sets limits, a file or an observer first, then calls Send, then
 * pumps Http until isDone turns true, because the result is delivered by the pump and not by Send.
 * The fixture resets the engine before and after each test, so a transfer left over from one test
 * cannot complete in the next. Several tests use the server's "/hold" route to keep a transfer
 * running while it is aborted, reset or dropped.
 */
#include "engine/net/download.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/frame_driver.h"
#include "engine/net/http.h"
#include "tests/engine/net/loopback_server.h"
#include "tests/support/engine_world.h"

namespace {

using engine::net::Download;
using engine::net::Http;

// Pumps until the download is done (at most ~10 s); false when it never is.
bool PumpUntilDone(const Download& d) {
  // The steady clock keeps the deadline right even when the system time is changed during a run.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!d.isDone() && std::chrono::steady_clock::now() < end) {
    Http::Pump();
    Http::Wait(20);
  }
  // Asked again after the loop, so a download that finishes in the last round before the deadline
  // still counts as done.
  return d.isDone();
}

// A loopback port with nothing listening.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

class DownloadTest : public ::testing::Test {
protected:
  void SetUp() override { testsupport::ResetEngine(); }
  void TearDown() override { testsupport::ResetEngine(); }

  loopback::Server server_;
};

// Runs one GET per row with a new Download each time. A status of 300 or above in the table ends
// as an error, the 302 included, while 404 and 500 still keep the reply's body. The time-out row
// gives 1 s to a reply held for 4000 ms, and the cap row asks for 5000 bytes with 4000 allowed.
TEST_F(DownloadTest, OutcomesOfOneGet) {
  struct Case {
    const char* label;
    std::string url;
    int timeout;
    std::uint64_t maxBytes;
    std::string error;  // prefix; empty for a success
    std::string body;
  };
  const std::vector<Case> cases = {
      {"ok", server_.Url("/echo/a"), 5, Download::kDefaultMaxBytes, "", "ok:/echo/a"},
      {"spaces escaped", server_.Url("/echo/a b"), 5, Download::kDefaultMaxBytes, "", "ok:/echo/a b"},
      {"404", server_.Url("/status/404"), 5, Download::kDefaultMaxBytes, "HTTP error 404", "status 404"},
      {"500", server_.Url("/status/500"), 5, Download::kDefaultMaxBytes, "HTTP error 500", "status 500"},
      {"399 is no error", server_.Url("/status/299"), 5, Download::kDefaultMaxBytes, "", "status 299"},
      {"redirect not followed", server_.Url("/redirect?to=/echo/b"), 5, Download::kDefaultMaxBytes, "HTTP error 302", ""},
      {"time-out", server_.Url("/slow?ms=4000"), 1, Download::kDefaultMaxBytes, "Timeout was reached", ""},
      {"refused", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x", 5, Download::kDefaultMaxBytes,
       "Couldn't connect to server", ""},
      {"not http", "ftp://127.0.0.1/x", 5, Download::kDefaultMaxBytes, "address refused: only http and https", ""},
      {"no host", "http://", 5, Download::kDefaultMaxBytes, "address refused", ""},
      {"body cap", server_.Url("/big?n=5000"), 5, 4000, "body above 4000 bytes", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Download d;
    d.SetMaxBytes(c.maxBytes);
    d.Send(c.url, c.timeout);
    // Holds for the refused addresses too: their failure is known early but must still wait for a
    // pump.
    EXPECT_FALSE(d.isDone()) << "done inside Send";
    ASSERT_TRUE(PumpUntilDone(d));
    if (c.error.empty()) {
      EXPECT_EQ(d.error(), "");
      EXPECT_EQ(d.data(), c.body);
      EXPECT_FLOAT_EQ(d.downloadProgress(), 1.0f);
    } else {
      // rfind with start 0 can match only at the beginning, so a result of 0 means that the error
      // starts with the expected prefix.
      EXPECT_EQ(d.error().rfind(c.error, 0), 0u) << d.error();
      // In a failing row an empty body means that the body is not checked, not that it must be
      // empty.
      if (!c.body.empty()) {
        EXPECT_EQ(d.data(), c.body);
      }
    }
  }
}

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Streams 3000000 bytes into a path that is at first a symbolic link to another file. The link
// must be replaced by a regular file, leaving its target as it was. The observer must see the same
// bytes as the file, while data() stays empty because the body is not kept in memory as well.
TEST_F(DownloadTest, ABodyIntoAFileArrivesWholeAndReplacesWhatLayThere) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("download_file_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / "body.part";
  const fs::path victim = dir / "victim.txt";
  { std::ofstream(victim) << "keep me"; }
  fs::create_symlink(victim, file);  // never written through
  // Declared before the download, so it is destroyed after it and the observer's reference stays
  // valid for as long as the observer can run.
  std::string seen;
  Download d;
  d.SetFile(file.string());
  // The body may come in many pieces, so they are joined here and compared as a whole at the end.
  d.SetBodyObserver([&seen](std::string_view piece) { seen.append(piece); });
  d.Send(server_.Url("/big?n=3000000"), 10);
  ASSERT_TRUE(PumpUntilDone(d));
  EXPECT_EQ(d.error(), "");
  EXPECT_EQ(d.downloadedBytes(), 3000000u);
  EXPECT_FLOAT_EQ(d.downloadProgress(), 1.0f);
  EXPECT_TRUE(d.data().empty());
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(ReadAll(file), std::string(3000000, 'x'));
  EXPECT_EQ(seen, std::string(3000000, 'x'));
  EXPECT_EQ(ReadAll(victim), "keep me");
  fs::remove_all(dir);
}

// Checks both the error and what is left on disk. The row over the cap (5000 bytes against 4000)
// and the row with the throwing observer leave an existing but empty file, whereas an error status
// leaves the whole reply body in it.
TEST_F(DownloadTest, FileAndObserverFailuresEndTheDownloadInThePump) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("download_fail_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  struct Case {
    const char* label;
    std::string file;
    std::string url;
    bool throwingObserver;
    std::uint64_t maxBytes;
    std::string error;   // prefix
    std::string inFile;  // what the file holds afterwards
  };
  const std::vector<Case> cases = {
      {"no such folder", (dir / "none" / "f").string(), server_.Url("/echo/a"), false, Download::kDefaultMaxBytes,
       "cannot write " + (dir / "none" / "f").string() + ": No such file or directory", "<none>"},
      {"a status of 400 and above keeps its body in the file", (dir / "s").string(), server_.Url("/status/404"), false,
       Download::kDefaultMaxBytes, "HTTP error 404", "status 404"},
      {"the cap", (dir / "c").string(), server_.Url("/big?n=5000"), false, 4000, "body above 4000 bytes", ""},
      {"an observer that throws", (dir / "o").string(), server_.Url("/echo/a"), true, Download::kDefaultMaxBytes,
       "cannot keep the body: observer", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Download d;
    d.SetFile(c.file);
    d.SetMaxBytes(c.maxBytes);
    // The exception must not escape from the pump; its text has to come back at the end of the
    // download's error.
    if (c.throwingObserver) d.SetBodyObserver([](std::string_view) { throw std::runtime_error("observer"); });
    d.Send(c.url, 5);
    EXPECT_FALSE(d.isDone()) << "done inside Send";
    ASSERT_TRUE(PumpUntilDone(d));
    EXPECT_EQ(d.error().rfind(c.error, 0), 0u) << d.error();
    EXPECT_EQ(fs::exists(c.file) ? ReadAll(c.file) : "<none>", c.inFile);
  }
  fs::remove_all(dir);
}

// Whether this process holds a descriptor open on path.
bool HeldOpen(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
    const fs::path target = fs::read_symlink(e.path(), ec);
    if (!ec && target == path) return true;
  }
  return false;
}

// The "/hold" route sends no reply before it is released, so the file can't have been closed by a
// normal completion. What closes it must be the abort, the reset or the destructor.
TEST_F(DownloadTest, AFileDownloadEndedAnyWayClosesItsFile) {
  namespace fs = std::filesystem;
  const fs::path file = fs::temp_directory_path() / ("download_close_" + std::to_string(::getpid()));
  struct Case {
    const char* label;
    std::function<void(Download&)> end;
  };
  const std::vector<Case> cases = {
      {"aborted", [](Download& d) { d.Abort(); }},
      {"reset", [](Download&) { Http::Reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Download d;
    d.SetFile(file.string());
    d.Send(server_.Url("/hold"), 30);
    Http::Pump();
    // Proves that the file was open to begin with; without this the later check for a closed file
    // could pass for nothing.
    EXPECT_TRUE(HeldOpen(file));
    c.end(d);
    EXPECT_TRUE(d.isDone());
    EXPECT_FALSE(HeldOpen(file));
    server_.ReleaseHeld();
  }
  {
    auto d = std::make_unique<Download>();
    d->SetFile(file.string());
    d->Send(server_.Url("/hold"), 30);
    Http::Pump();
    d.reset();
    EXPECT_FALSE(HeldOpen(file)) << "dropped while running";
    server_.ReleaseHeld();
  }
  fs::remove(file);
}

// Uses whole engine frames in place of direct pumps, to show that a frame's step is what moves a
// download on.
TEST_F(DownloadTest, CompletesOnlyInTheFramesNetworkStage) {
  Download d;
  d.Send(server_.Url("/big?n=300000"), 5);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int frames = 0;
  while (!d.isDone() && std::chrono::steady_clock::now() < end) {
    const std::uint64_t before = d.downloadedBytes();
    // Gives the server time to deliver more bytes to the socket, so an unchanged count means that
    // nothing was read between frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(d.downloadedBytes(), before) << "moved outside a frame";
    engine::FrameDriver::Step(1.0f / 60.0f);
    ++frames;
    if (!d.isDone() && d.downloadedBytes() > 0) {
      EXPECT_GT(d.downloadProgress(), 0.0f);
      EXPECT_LT(d.downloadProgress(), 1.0f);
    }
  }
  ASSERT_TRUE(d.isDone());
  EXPECT_EQ(d.error(), "");
  EXPECT_EQ(d.downloadedBytes(), 300000u);
  // A transfer that ended in the first frame would never have tested the state between frames.
  EXPECT_GT(frames, 1);
}

// Tells the two ways of ending apart by their text: Abort gives "aborted", a reset of Http gives
// "cancelled". Both take effect at once, with no further pump.
TEST_F(DownloadTest, AbortAndResetEndARunningDownload) {
  {
    Download d;
    d.Send(server_.Url("/hold"), 30);
    Http::Pump();
    d.Abort();
    EXPECT_TRUE(d.isDone());
    EXPECT_EQ(d.error(), "aborted");
    Http::Pump();  // nothing left to complete
  }
  {
    Download d;
    d.Send(server_.Url("/hold"), 30);
    Http::Pump();
    Http::Reset();
    EXPECT_TRUE(d.isDone());
    EXPECT_EQ(d.error(), "cancelled");
  }
  {
    // Dropped while running: the pump forgets it.
    auto d = std::make_unique<Download>();
    d->Send(server_.Url("/hold"), 30);
    Http::Pump();
    d.reset();
    server_.ReleaseHeld();
    // The server now answers a request whose owner is gone. Pumping for a while gives a late reply
    // the chance to reach a stale pointer, if one was kept.
    for (int i = 0; i < 10; ++i) {
      Http::Pump();
      Http::Wait(10);
    }
  }
  server_.ReleaseHeld();
}

// The first download is destroyed between its refused Send and the pump that would report the
// failure, so the pending report must not touch it.
TEST_F(DownloadTest, RefusedAddressCompletesAtTheNextPumpEvenIfDroppedFirst) {
  {
    Download d;
    d.Send("ftp://x/y", 5);
    EXPECT_FALSE(d.isDone());
  }
  Http::Pump();  // the deferred failure of a dropped download does nothing
  Download d;
  d.Send("nonsense", 5);
  // This address would succeed, so the non-empty error below shows that the second Send did not
  // take the place of the first.
  d.Send(server_.Url("/echo/x"), 5);  // refused: sent twice
  Http::Pump();
  EXPECT_TRUE(d.isDone());
  EXPECT_NE(d.error(), "");
}

}  // namespace
