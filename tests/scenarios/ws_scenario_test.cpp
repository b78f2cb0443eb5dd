// A signed socket session from the scripts against a loopback WebSocket server: the run's first
// service is WebSocket, the scripts authenticate, chat, ping and disconnect.

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/net/websocket.h"
#include "host/APP.h"
#include "net/MD5Helper.h"
#include "tests/engine/net/ws_server.h"
#include "tests/scenarios/scenario_fixture.h"

namespace {

using WsScenario = scenario::HostScenarioTest;

// A server envelope signed with the server's token, as the session checks it.
std::string Signed(const std::string& body) {
  const std::int64_t tp = 1700000001;
  const int proId = 1;
  return nlohmann::ordered_json{{"tp", tp},
                                {"sign", MD5Helper::StringMD5(body + std::to_string(tp) + std::to_string(proId) + "svr")},
                                {"proId", proId},
                                {"body", body}}
      .dump();
}

TEST_F(WsScenario, ScriptsAuthenticateChatPingAndDisconnect) {
  std::mutex mutex;  // the server runs on its own thread
  std::vector<std::string> received;
  auto note = [&](const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    received.push_back(text);
  };
  wsloop::Server server;
  server.SetScript([&note](wsloop::Conn& conn) {
    std::string text;
    if (!conn.Read(&text)) return;  // the signed Auth request
    note(text);
    conn.SendText(Signed(R"({"F":"Auth","E":0,"D":{"session":"S7"}})"));
    if (!conn.Read(&text)) return;  // the signed chat message, with the session
    note(text);
    conn.SendText(Signed(R"({"F":"Chat","text":"hi back"})"));
    if (!conn.Read(&text)) return;  // the ping, as it is
    note(text);
    conn.SendText("pong");
    conn.Drain();
  });

  UseScripts("ws");
  UseConfig();
  GameInit* host = Boot();
  ASSERT_NE(host, nullptr);
  testsupport::Frames(1);
  ASSERT_TRUE(APP::GameInit);

  State(host).DoString("start_session('" + server.Url() + "')", "test");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Global<bool>(host, "done == true") && std::chrono::steady_clock::now() < end) {
    testsupport::Frames(1);
    engine::net::WebSocket::Wait(5);
  }
  ASSERT_TRUE(Global<bool>(host, "done == true"));
  EXPECT_EQ(Global<std::string>(host, "table.concat(ws_log, ' | ')"),
            "connected:success | message:{\"F\":\"Auth\",\"E\":0,\"D\":{\"session\":\"S7\"}} | "
            "message:{\"F\":\"Chat\",\"text\":\"hi back\"} | pong:pong");
  // A few frames for the closing handshake.
  for (int i = 0; i < 20; ++i) {
    testsupport::Frames(1);
    engine::net::WebSocket::Wait(5);
  }
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_EQ(received.size(), 3u);
  const auto auth = nlohmann::json::parse(received[0]);
  EXPECT_EQ(auth["proId"], 1);
  EXPECT_EQ(auth["session"], "");
  EXPECT_EQ(auth["body"], R"({"F":"Auth","token":"t"})");
  const auto chat = nlohmann::json::parse(received[1]);
  EXPECT_EQ(chat["proId"], 2) << "messages are numbered per socket";
  EXPECT_EQ(chat["session"], "S7") << "the accepted Auth set the session";
  EXPECT_EQ(received[2], "ping");
}

}  // namespace
