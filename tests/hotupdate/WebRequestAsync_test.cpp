/*
 * Runs WebRequestAsync against the fixture's local server and checks when its task completes, what
 * text it yields and how the object lets go of its frame hook. An empty result text means success
 * and a failure starts with "request error: ". The transfer is moved on by the engine's frame
 * step, while the task completes on GameLoop::onUpdate, so the tests drive the two separately or
 * together through RunUntilDone.
 */
#include "hotupdate/WebRequestAsync.h"

#include <gtest/gtest.h>

#include "tests/hotupdate/hotupdate_fixture.h"

namespace hottest {
namespace {

TEST_F(HotUpdateTest, WebRequestAsyncCompletesOnlyFromTheFrameHook) {
  testsupport::WriteFile(served_ / "file.bin", "payload");
  struct Case {
    const char* label;
    std::string url;
    std::string result;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"200", server_->Url("/file.bin"), "", "payload"},
      {"404", server_->Url("/none.bin"), "request error: HTTP error 404", ""},
      {"broken mid-body", server_->Url("/broken/file.bin"), "", "payload"},  // small: whole before the cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WebRequestAsync r;
    engine::Task<std::string> t = r.DownloadAsync(c.url, 5);
    // The engine alone finishes the transfer; the task waits for the hook.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Steps the engine without firing onUpdate, so the request can finish while the task stays
    // open. The deadline keeps a stuck transfer from hanging the test.
    while (!r.Request->isDone() && std::chrono::steady_clock::now() < end) {
      engine::FrameDriver::Step(testsupport::kFrame);
      engine::net::Http::Wait(5);
    }
    ASSERT_TRUE(r.Request->isDone());
    EXPECT_FALSE(t.IsCompleted());
    GameLoop::onUpdate.Fire();
    ASSERT_TRUE(t.IsCompleted());
    EXPECT_EQ(t.Result(), c.result);
    if (c.result.empty()) {
      EXPECT_EQ(r.Request->data(), c.body);
      EXPECT_EQ(r.ByteDownloaded(), static_cast<std::int64_t>(c.body.size()));
      EXPECT_FLOAT_EQ(r.Progress(), 1.0f);
    }
  }
}

// Starting a second download on the same object ends the first one at once with "disposed", before
// any frame runs, and the hook count stays one above the start. At 50000 bytes the cut falls
// inside the body, so the second download fails as well.
TEST_F(HotUpdateTest, WebRequestAsyncAttachesOnceAndDisposeDetaches) {
  testsupport::WriteFile(served_ / "big.bin", std::string(50000, 'b'));
  const std::size_t hooks = GameLoop::onUpdate.Count();
  WebRequestAsync r;
  engine::Task<std::string> first = r.DownloadAsync(server_->Url("/broken/big.bin"), 5);
  engine::Task<std::string> second = r.DownloadAsync(server_->Url("/broken/big.bin"), 5);
  EXPECT_EQ(GameLoop::onUpdate.Count(), hooks + 1);
  EXPECT_EQ(first.Result(), "request error: disposed");
  std::optional<std::string> text = RunUntilDone(second);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->rfind("request error: ", 0), 0u) << *text;
  r.Dispose();
  EXPECT_EQ(GameLoop::onUpdate.Count(), hooks);
  // With the request gone, Progress and ByteDownloaded must still be callable and give 0.
  EXPECT_EQ(r.Request, nullptr);
  EXPECT_EQ(r.Progress(), 0.0f);
  EXPECT_EQ(r.ByteDownloaded(), 0);
}

// The server sends too slowly for a time-out of 1. The bytes received before the failure remain
// readable afterwards, hence a count above 0 but below the full 200000.
TEST_F(HotUpdateTest, WebRequestAsyncFailsAtItsTimeOut) {
  testsupport::WriteFile(served_ / "slow.bin", std::string(200000, 's'));
  WebRequestAsync r;
  std::optional<std::string> text = RunUntilDone(r.DownloadAsync(server_->Url("/slow/slow.bin"), 1));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->rfind("request error: Timeout was reached", 0), 0u) << *text;
  EXPECT_GT(r.ByteDownloaded(), 0);
  EXPECT_LT(r.ByteDownloaded(), 200000);
}

}  // namespace
}  // namespace hottest
