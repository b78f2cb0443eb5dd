#include "engine/net/download.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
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
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!d.isDone() && std::chrono::steady_clock::now() < end) {
    Http::Pump();
    Http::Wait(20);
  }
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
    EXPECT_FALSE(d.isDone()) << "done inside Send";
    ASSERT_TRUE(PumpUntilDone(d));
    if (c.error.empty()) {
      EXPECT_EQ(d.error(), "");
      EXPECT_EQ(d.data(), c.body);
      EXPECT_FLOAT_EQ(d.downloadProgress(), 1.0f);
    } else {
      EXPECT_EQ(d.error().rfind(c.error, 0), 0u) << d.error();
      if (!c.body.empty()) {
        EXPECT_EQ(d.data(), c.body);
      }
    }
  }
}

TEST_F(DownloadTest, CompletesOnlyInTheFramesNetworkStage) {
  Download d;
  d.Send(server_.Url("/big?n=300000"), 5);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int frames = 0;
  while (!d.isDone() && std::chrono::steady_clock::now() < end) {
    const std::uint64_t before = d.downloadedBytes();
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
  EXPECT_GT(frames, 1);
}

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
    for (int i = 0; i < 10; ++i) {
      Http::Pump();
      Http::Wait(10);
    }
  }
  server_.ReleaseHeld();
}

TEST_F(DownloadTest, RefusedAddressCompletesAtTheNextPumpEvenIfDroppedFirst) {
  {
    Download d;
    d.Send("ftp://x/y", 5);
    EXPECT_FALSE(d.isDone());
  }
  Http::Pump();  // the deferred failure of a dropped download does nothing
  Download d;
  d.Send("nonsense", 5);
  d.Send(server_.Url("/echo/x"), 5);  // refused: sent twice
  Http::Pump();
  EXPECT_TRUE(d.isDone());
  EXPECT_NE(d.error(), "");
}

}  // namespace
