// The scripts on the network: posting to a loopback server, the reply through the callback, a
// cookie read back, and a failed request on the error callback.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "engine/net/http.h"
#include "host/APP.h"
#include "tests/engine/net/loopback_server.h"
#include "tests/scenarios/scenario_fixture.h"

namespace {

using NetScenario = scenario::HostScenarioTest;

TEST_F(NetScenario, ScriptsPostReadACookieAndSeeAFailure) {
  loopback::Server server;
  UseScripts("net");
  UseConfig();
  GameInit* host = Boot();
  ASSERT_NE(host, nullptr);
  testsupport::Frames(1);
  ASSERT_TRUE(APP::GameInit);

  // The script gets the server's base address as an argument, since the port is known only at run
  // time.
  State(host).DoString("start_requests('" + server.Url("") + "')", "test");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // `done` may still be nil at first; comparing it with true gives the probe a real boolean.
  // Replies need frames to reach the script callbacks, so the loop alternates frames and waiting,
  // for at most 10 s.
  while (!Global<bool>(host, "done == true") && std::chrono::steady_clock::now() < end) {
    testsupport::Frames(1);
    engine::net::Http::Wait(20);
  }
  ASSERT_TRUE(Global<bool>(host, "done == true"));
  EXPECT_EQ(Global<std::string>(host, "table.concat(net_log, ',')"), "message:cookie set,message:ok:/echo/post,error");
  EXPECT_EQ(Global<std::string>(host, "cookie"), "abc123");
  const loopback::Captured post = server.Last();
  EXPECT_EQ(post.method, "POST");
  // Form encoding turns the space in "hello world" into a plus sign.
  EXPECT_EQ(post.body, "data=hello+world");
  // The cookie set by the earlier reply went out again with the POST without the test adding it.
  EXPECT_EQ(post.Header("cookie"), "sid=abc123");
  engine::net::Http::Reset();
}

TEST_F(NetScenario, TheBootConfigurationIsReadFromTheScripts) {
  UseScripts("net");
  UseConfig();
  GameInit* host = Boot();
  ASSERT_NE(host, nullptr);
  // No frame has run: the boot records are readable from Lua as soon as Boot returns.
  EXPECT_EQ(Global<int>(host, "APP.GlobalConfigComponent.LocalVerInfo.resVer.code"), 100);
  EXPECT_EQ(Global<std::string>(host, "GlobalConfigComponent.Instance.GlobalProto.ConfigKey"), "demo");
  EXPECT_EQ(Global<int>(host, "APP.GlobalConfigComponent.CoreScriptFiles['scriptcore.lua']"), 1);
  EXPECT_TRUE(Global<bool>(host, "APP.GlobalConfigComponent:GetServerInfo() == nil"));
  // A Lua table is converted on the way in; the property and the getter then both show the stored
  // value.
  State(host).DoString("APP.GlobalConfigComponent:SetServerInfo({log_ip = '127.0.0.1', user_debug_list = {5}})", "test");
  EXPECT_EQ(Global<std::string>(host, "APP.GlobalConfigComponent.ServerInfo.log_ip"), "127.0.0.1");
  EXPECT_EQ(Global<int>(host, "APP.GlobalConfigComponent:GetServerInfo().user_debug_list[1]"), 5);
  // Five input bytes give 32 hex digits, that is 16 bytes.
  EXPECT_EQ(Global<std::string>(host, "APP.NetworkManager:Encrypt('0123456789abcdef', 'hello')"),
            "CDE44E275B416520FBEFE6137D8E9047");
}

}  // namespace
