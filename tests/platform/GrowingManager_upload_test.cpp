// Analytics batches through the game's HTTP client to a loopback log server.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/net/http.h"
#include "host/GameLoop.h"
#include "net/NetworkManager.h"
#include "platform/GrowingManager.h"
#include "tests/engine/net/loopback_server.h"
#include "tests/platform/platform_fixture.h"

namespace {

// Unlike the tests with a recording uploader, this fixture sets none, so batches travel through
// the HTTP client created here to a server on the same machine.
class AnalyticsUploadTest : public platformtest::PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    DefineAnalyticsDevice();
    NetworkManager::GetInstance()->CreateServer("Http");
    NetworkManager::GetInstance()->CreateHttp(std::nullopt, std::nullopt);
  }

  // The server goes after the world's reset closed the client's kept-alive connection to it.
  void TearDown() override {
    PlatformTest::TearDown();
    server_.reset();
  }

  // The reference stays valid until the next StartServer call or TearDown, both of which destroy
  // the server behind it.
  loopback::Server& StartServer() {
    server_ = std::make_unique<loopback::Server>();
    return *server_;
  }

  // The records of a batch request, decoded.
  static std::string DataOf(const loopback::Captured& request) {
    // Decodes the whole request target, not just the data parameter. The records are still JSON
    // text here, with their newlines escaped, so callers search for fragments such as ";112;1"
    // without a line end.
    return httplib::detail::decode_url(request.target, true);
  }

  GrowingManager& growing() { return *GrowingManager::GetInstance(); }
  std::unique_ptr<loopback::Server> server_;

  // Frames as the host runs them until the server has seen `count` requests or the replies are in.
  void TickUntil(const loopback::Server& server, std::size_t count) {
    // The limit uses the real clock, since nowMs is moved by the tests and would never run out by
    // itself.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      testsupport::Frames(1);
      GameLoop::onUpdate.Fire();
      // The server counts a request before the client has its reply, so the count alone is not
      // enough: returning early would leave the completion callback still to run.
      if (server.Count() >= count && !(engine::net::Http::InFlight() != 0)) return;
      engine::net::Http::Wait(5);
    }
    // This failure does not stop the calling test, which is why callers assert the count again
    // before they read the last request.
    ADD_FAILURE() << "the log server saw " << server.Count() << " requests, not " << count;
  }
};

TEST_F(AnalyticsUploadTest, ABatchReachesTheLogServerWithTheExactPathAndQueryOrder) {
  loopback::Server& server = StartServer();
  GrowingManager::SetLogServer("127.0.0.1:" + std::to_string(server.port()));
  growing().Init();
  growing().WeChatLogin();
  growing().SendChangeAccount("name");
  TickUntil(server, 1);

  ASSERT_EQ(server.Count(), 1u);
  const loopback::Captured got = server.Last();
  EXPECT_EQ(got.method, "GET");
  EXPECT_EQ(got.path, "/upload_log_interface");
  EXPECT_EQ(got.target.rfind("/upload_log_interface?uuid=D1&table_name=client&data=", 0), 0u) << got.target;
  EXPECT_NE(DataOf(got).find(";112;1"), std::string::npos) << "both records in the one batch: " << DataOf(got);
  EXPECT_NE(DataOf(got).find(";115;name"), std::string::npos);
  EXPECT_TRUE(growing().GrowingDataList.empty());
}

TEST_F(AnalyticsUploadTest, AFailedUploadIsNotRetriedAndTheNextBatchGoesAlone) {
  int closedPort = 0;
  {
    // The inner scope destroys the server and frees its port, so the first batch meets a refused
    // connection.
    loopback::Server gone;  // a port that nothing listens on once it is stopped
    closedPort = gone.port();
  }
  GrowingManager::SetLogServer("127.0.0.1:" + std::to_string(closedPort));
  growing().Init();
  growing().WeChatLogin();
  // The first two rounds run regardless, because nothing is in flight until the send step has
  // started the request. After that the loop ends as soon as the client is idle, or after 20
  // rounds.
  for (int i = 0; i < 20 && ((engine::net::Http::InFlight() != 0) || i < 2); ++i) {
    testsupport::Frames(1);
    GameLoop::onUpdate.Fire();
    engine::net::Http::Wait(5);
  }

  loopback::Server& server = StartServer();
  GrowingManager::SetLogServer("127.0.0.1:" + std::to_string(server.port()));
  growing().SendChangeAccount("later");
  // Carries the game clock well past the send mark, so the new record does not have to wait for
  // it.
  nowMs += 10'000;
  TickUntil(server, 1);
  ASSERT_EQ(server.Count(), 1u);
  const std::string target = DataOf(server.Last());
  EXPECT_NE(target.find(";115;later"), std::string::npos) << target;
  // The new server started after the failure, so a resent record 112 would show up in this one
  // request.
  EXPECT_EQ(target.find(";112;"), std::string::npos) << "the failed batch is not sent again: " << target;
}

}  // namespace
