// The WebSocket channel and the signed socket session against the in-process loopback server
// (ws and wss): queueing, reassembly, the receive bound, close and error codes, disposal while
// operations are pending; the envelope byte for byte, its verification table, numbering and
// the session rules; and the lifecycle through the network manager.

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/lua/lua_state.h"
#include "engine/net/http.h"
#include "engine/net/websocket.h"
#include "host/EventManager.h"
#include "host/TimeHelper.h"
#include "net/MD5Helper.h"
#include "net/NetworkManager.h"
#include "net/PackProto.h"
#include "net/Socket.h"
#include "net/WService.h"
#include "net/lua_net.h"
#include "tests/engine/net/ws_server.h"
#include "tests/support/game_world.h"
#include "tests/support/temp_folder.h"

namespace {

using engine::net::WebSocket;

// The closure joins its name and arguments with "|", so an event with one argument leaves
// "callback_network_pong|pong". Counting with select('#', ...) keeps nil arguments in the text as
// "nil", where a table length could stop short of them.
constexpr const char* kRecorder = R"(
  calls = {}
  function recorder(name)
    return function(...)
      local parts = { name }
      for i = 1, select('#', ...) do parts[#parts + 1] = tostring(select(i, ...)) end
      calls[#calls + 1] = table.concat(parts, "|")
    end
  end
)";

// SetUp gives each of these names a recorder. An event raised under another name leaves no trace
// in Calls().
const char* const kCallbacks[] = {"callback_network_connected", "callback_network_connected_failure",
                                  "callback_network_pong", "callback_websocket_network_message_response"};

// Drives the socket work from the test's own thread: completions run inside Pump, so nothing a
// test waits for happens unless it pumps. Gives false once ms have passed. With a condition that
// is never true it serves as a plain delay, which the tests use to give an unwanted second event
// time to show.
template <class P>
bool PumpUntil(P pred, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The condition is tested before the deadline and before the first pump. One that already holds
  // returns at once without running any completion, and one met by the last pump still counts.
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    WebSocket::Pump();
    WebSocket::Wait(5);
  }
  return true;
}

// A text of `size` bytes whose bytes follow a pattern that repeats every 251 bytes, shifted by seed.
std::string Patterned(std::size_t size, std::size_t seed) {
  // The bytes run from '!' (33) to '~' (126), so the text is plain ASCII and valid in a text
  // frame. With seed 0, byte 250 is '!' + 250 % 94 = '_' and byte 251 starts again at '!'; seed 1
  // starts 7 further on, at '('. As 251 does not divide a power of two, a piece displaced by 65536
  // bytes lands 25 steps off in the pattern and the comparison fails.
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('!' + (i + seed * 7) % 251 % 94);
  return text;
}

// The signed text is a plain concatenation without separators: body "hello", tp 1700000000, proId
// 1 and token "tok" give the MD5 of "hello17000000001tok". A server reply has no session, so none
// enters here, unlike in the client's envelope.
std::string Sign(const std::string& body, std::int64_t tp, int proId, const std::string& token) {
  return MD5Helper::StringMD5(body + std::to_string(tp) + std::to_string(proId) + token);
}

// A server envelope with the server token's signature.
std::string Reply(const std::string& body, const std::string& token, std::int64_t tp = 1700000001, int proId = 1) {
  // ordered_json writes the members in the order listed here, where the default json type would
  // sort them by name. The signature covers the raw body, before dump() escapes its quotes.
  return nlohmann::ordered_json{{"tp", tp}, {"sign", Sign(body, tp, proId, token)}, {"proId", proId}, {"body", body}}.dump();
}

// Gives each test a fresh Lua state with recorders for the network callbacks, and a network
// manager running the WebSocket service. Tests drive the sockets with PumpUntil and then compare
// what the scripts saw through Calls().
class WsTest : public testsupport::WorldTest {
protected:
  void SetUp() override {
    // The base world is set up first and torn down last, so the Lua state and the service are
    // created within it.
    WorldTest::SetUp();
    state_ = std::make_unique<engine::lua::LuaState>();
    state_->OpenLibs();
    state_->DoString(kRecorder, "recorder");
    EventManager::SetScriptStateForTests(state_.get());
    for (const char* name : kCallbacks)
      EventManager::GetInstance()->AddLuaFunc(
          name, state_->DoString<engine::lua::LuaFunction>(std::string("return recorder('") + name + "')", "probe"));
    // Service() dereferences the service this call creates, so it has to come before any
    // Connect().
    NetworkManager::GetInstance()->CreateServer("WebSocket");
  }
  void TearDown() override {
    // Sockets go first, while the callbacks they could reach still exist. The event manager is
    // then reset before state_ is destroyed, because the functions registered with it belong to
    // that state.
    WebSocket::Reset();
    EventManager::SetScriptStateForTests(nullptr);
    EventManager::ResetForTests();
    state_.reset();
    // The CA file and the clock are settings of the whole process; left in place they would carry
    // over into the next test.
    engine::net::Http::SetTestCaFile("");
    TimeHelper::SetClock(nullptr);
    WorldTest::TearDown();
  }
  // Gives the whole record since SetUp, oldest first, and does not clear it, so repeated calls
  // return a growing list. Lua arrays start at 1, hence the loop bounds.
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    const int n = state_->DoString<int>("return #calls", "probe");
    for (int i = 1; i <= n; ++i) out.push_back(state_->DoString<std::string>("return calls[" + std::to_string(i) + "]", "probe"));
    return out;
  }
  AService& Service() { return *NetworkManager::GetInstance()->Service(); }
  // Hands the channel back before the connection is up; the outcome arrives later through pumping,
  // except for an address that is refused at once. The result is null if the service makes another
  // kind of channel.
  std::shared_ptr<WChannel> Connect(const std::string& url) {
    return std::dynamic_pointer_cast<WChannel>(Service().ConnectChannel(url));
  }

  // Owns the Lua state that holds the calls table and the recorder closures.
  std::unique_ptr<engine::lua::LuaState> state_;
};

// --- the channel ---

TEST_F(WsTest, TextsSentBeforeTheConnectGoOutInOrderAfterIt) {
  wsloop::Server server;
  auto channel = Connect(server.Url());
  ASSERT_TRUE(channel);
  // All three texts are queued before anything has been pumped, so the channel cannot be connected
  // yet and has to hold them until it is.
  channel->Send("one");
  channel->Send("два");  // UTF-8 on the wire
  channel->Send("three");
  EXPECT_FALSE(channel->GetConnected());
  ASSERT_TRUE(PumpUntil([&] { return server.Snapshot().frames.size() == 3; }));
  const auto rec = server.Snapshot();
  EXPECT_EQ(rec.frames[0].payload, "one");
  // Three Cyrillic letters take two bytes each. Comparing with the six bytes shows that the text
  // went out as UTF-8 and was not converted.
  EXPECT_EQ(rec.frames[1].payload, "\xd0\xb4\xd0\xb2\xd0\xb0");
  EXPECT_EQ(rec.frames[2].payload, "three");
  for (const auto& f : rec.frames) EXPECT_TRUE(f.text && f.fin);
  EXPECT_EQ(Calls(), std::vector<std::string>{"callback_network_connected|success"});
  EXPECT_TRUE(channel->GetConnected());
  EXPECT_FALSE(channel->IsSending());
  channel->Dispose();
}

// Sizes around the client's 64 KiB write buffer and around the pieces a text is copied and
// written in, queued at once while connected: the larger ones go out in several writes of one
// frame, and each reuses the operation memory of the last. Every byte differs from its
// neighbours, so a piece out of place shows.
TEST_F(WsTest, TextsAroundTheWriteBufferSizeArriveWholeAndInOrder) {
  wsloop::Server server;
  auto channel = Connect(server.Url());
  // Connecting first means that the sends below meet a live connection, unlike in the test before,
  // where they wait for it.
  ASSERT_TRUE(PumpUntil([&] { return channel->GetConnected(); }));
  constexpr std::size_t piece = engine::net::kTextPieceBytes;
  // 65535, 65536 and 65537 straddle the buffer, and 150000 takes two full buffers of 65536 and a
  // rest of 18928. The small sizes after large ones check that no old bytes remain in reused
  // memory, and 0 checks that an empty text still makes a message. 33 * piece + 1 needs a 34th
  // piece for its single last byte.
  const std::size_t sizes[] = {1, 4096, 65535, 65536, 65537, 150000, 2, 65536, 0,
                               piece - 1, piece, piece + 1, 33 * piece, 33 * piece + 1};
  std::vector<std::string> sent;
  // The index serves as seed, so equal sizes such as the two texts of 65536 bytes have different
  // contents and cannot be swapped unnoticed.
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    sent.push_back(Patterned(sizes[i], i));
    channel->Send(sent.back());
  }
  ASSERT_TRUE(PumpUntil([&] { return server.Snapshot().frames.size() == sent.size(); }));
  const auto rec = server.Snapshot();
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_TRUE(rec.frames[i].text);
    // Compared inside EXPECT_TRUE so that a failure prints the index and the sizes and not up to
    // 150000 characters of payload.
    EXPECT_TRUE(rec.frames[i].payload == sent[i]) << "message " << i << " of " << sizes[i] << " bytes arrived as "
                                                  << rec.frames[i].payload.size() << " bytes";
  }
  EXPECT_EQ(channel->QueueSize(), 0u);
  channel->Dispose();
}

// One row of the receive table: what the server sends and what must come of it on both sides. A
// row expects either deliveries or an error, and the test waits for whichever it names.
struct ReceiveCase {
  const char* name;
  std::function<void(wsloop::Conn&)> send;
  std::vector<std::size_t> delivered;  // sizes handed to the reader
  int error;                           // OnError code, 0 for none
  int serverCloseCode;                 // close code the server received, -1 for none
  std::string serverCloseReason;
};

class WsReceive : public WsTest, public ::testing::WithParamInterface<ReceiveCase> {};

// Runs one row: the server plays the row's script, the client collects message sizes and error
// codes, and both are compared with the row after the awaited outcome has arrived.
TEST_P(WsReceive, Case) {
  const ReceiveCase& c = GetParam();
  wsloop::Server server;
  server.SetScript([&](wsloop::Conn& conn) {
    c.send(conn);
    conn.Drain();
  });
  auto channel = Connect(server.Url());
  std::vector<std::size_t> sizes;
  std::string first;
  // Adding the callbacks after Connect() loses nothing, because no completion runs until PumpUntil
  // is called below.
  channel->AddReadCallback([&](std::string_view m) {
    // The first 16 bytes are copied out, as the view need not outlive the callback. The rows fill
    // the start of the first message with 'a' and a second fragment with 'b', so this shows that
    // reassembly begins with the first fragment.
    if (sizes.empty()) first = std::string(m.substr(0, 16));
    sizes.push_back(m.size());
  });
  std::vector<int> errors;
  channel->AddErrorCallback([&](AChannel&, int code) { errors.push_back(code); });
  if (c.error != 0) {
    ASSERT_TRUE(PumpUntil([&] { return !errors.empty(); }));
  } else {
    ASSERT_TRUE(PumpUntil([&] { return sizes.size() == c.delivered.size(); }));
  }
  // The client reports its error locally, while its close frame still has to travel to the server.
  // Without this second wait the close code could be read too early.
  if (c.serverCloseCode >= 0) {
    ASSERT_TRUE(PumpUntil([&] { return server.Snapshot().closeCode >= 0; }));
  }
  EXPECT_EQ(sizes, c.delivered);
  // Comparing the whole list also catches an error that was reported twice.
  EXPECT_EQ(errors, c.error != 0 ? std::vector<int>{c.error} : std::vector<int>{});
  const auto rec = server.Snapshot();
  // For rows with -1 this checks the opposite: the client sent no close code that the server
  // received.
  EXPECT_EQ(rec.closeCode, c.serverCloseCode);
  if (c.serverCloseCode >= 0) {
    EXPECT_EQ(rec.closeReason, c.serverCloseReason);
  }
  if (!c.delivered.empty()) {
    EXPECT_EQ(first, std::string(16, 'a'));
  }
  // Only the connect reaches the scripts from the channel.
  EXPECT_EQ(Calls(), std::vector<std::string>{"callback_network_connected|success"});
  channel->Dispose();
}

// The bound lies between 65535 bytes, delivered whole, and 65536, refused with 1009. In the
// fragmented row the server sends 40000 + 40000 = 80000 bytes, yet the reason names 65536: the
// count stops at the first size past the bound, 25536 bytes into the second fragment. The messages
// of 20 and 30 bytes differ in size so that their order shows.
INSTANTIATE_TEST_SUITE_P(
    Table, WsReceive,
    ::testing::Values(
        ReceiveCase{"fragments_are_reassembled",
                    [](wsloop::Conn& c) { c.SendFragmented(std::string(40000, 'a'), std::string(20000, 'b')); },
                    {60000}, 0, -1, ""},
        ReceiveCase{"largest_message_is_delivered", [](wsloop::Conn& c) { c.SendText(std::string(65535, 'a')); }, {65535}, 0, -1, ""},
        ReceiveCase{"binary_is_delivered_too", [](wsloop::Conn& c) { c.SendBinary(std::string(100, 'a')); }, {100}, 0, -1, ""},
        ReceiveCase{"messages_one_after_another",
                    [](wsloop::Conn& c) {
                      c.SendText(std::string(20, 'a'));
                      c.SendText(std::string(30, 'a'));
                    },
                    {20, 30}, 0, -1, ""},
        ReceiveCase{"one_byte_too_big_closes_with_1009", [](wsloop::Conn& c) { c.SendText(std::string(65536, 'a')); }, {},
                    ErrorCode::ERR_WebsocketMessageTooBig, 1009, "message too big: 65536"},
        ReceiveCase{"fragmented_too_big_closes_with_1009",
                    [](wsloop::Conn& c) { c.SendFragmented(std::string(40000, 'a'), std::string(40000, 'b')); }, {},
                    ErrorCode::ERR_WebsocketMessageTooBig, 1009, "message too big: 65536"},
        ReceiveCase{"peer_close_is_a_reset", [](wsloop::Conn& c) { c.Close(1000, "bye"); }, {}, ErrorCode::ERR_WebsocketPeerReset,
                    -1, ""},
        ReceiveCase{"tcp_abort_is_a_receive_error", [](wsloop::Conn& c) { c.Abort(); }, {}, ErrorCode::ERR_WebsocketRecvError, -1, ""}),
    [](const ::testing::TestParamInfo<ReceiveCase>& p) { return std::string(p.param.name); });

// Disconnect() sends a close frame with code 1000 and the text "1" but keeps the receive side
// running. The server's answering close is therefore still read and is reported like any close by
// the peer.
TEST_F(WsTest, DisconnectClosesWith1000AndOneThenTheAnswerIsAReset) {
  wsloop::Server server;
  auto channel = Connect(server.Url());
  std::vector<int> errors;
  channel->AddErrorCallback([&](AChannel&, int code) { errors.push_back(code); });
  ASSERT_TRUE(PumpUntil([&] { return channel->GetConnected(); }));
  channel->Disconnect();
  // Waits for both ends, since the server's record and the client's error appear independently of
  // each other.
  ASSERT_TRUE(PumpUntil([&] { return server.Snapshot().closeCode >= 0 && !errors.empty(); }));
  EXPECT_EQ(server.Snapshot().closeCode, 1000);
  EXPECT_EQ(server.Snapshot().closeReason, "1");
  EXPECT_EQ(errors, std::vector<int>{ErrorCode::ERR_WebsocketPeerReset});
  channel->Dispose();
}

// One row of the connect table: which certificate the server shows, what the client trusts and
// whether the connection must come up.
struct ConnectCase {
  const char* name;
  wsloop::Server::Cert cert;  // None: plain ws
  bool trustCa;
  bool refused;  // connect to a closed port
  bool connects;
};

class WsConnect : public WsTest, public ::testing::WithParamInterface<ConnectCase> {};

// Success and failure must each raise exactly one script callback. A failure also reports one
// error code to the channel's callback and writes one error line.
TEST_P(WsConnect, Case) {
  const ConnectCase& c = GetParam();
  const auto dir = testsupport::MakeTestFolder("wscerts");
  const loopback::Certs certs = loopback::MakeCerts(dir);
  // Set before connecting, so that the TLS handshake can find the CA. TearDown clears it again.
  if (c.trustCa) engine::net::Http::SetTestCaFile(certs.caFile.string());
  std::string url;
  std::unique_ptr<wsloop::Server> server;
  if (c.refused) {
    // A server is started just to learn a port number and destroyed at the end of the inner scope.
    // By the time the client connects, nothing listens there and the connection is refused.
    int port;
    {
      wsloop::Server closed;
      port = closed.port();
    }
    url = "ws://127.0.0.1:" + std::to_string(port) + "/";
  } else {
    server = std::make_unique<wsloop::Server>(c.cert, &certs);
    url = server->Url();
  }
  // Capturing starts after the server and the certificates are ready, so the count below covers
  // the connection attempt alone.
  engine::LogCapture log;
  auto channel = Connect(url);
  std::vector<int> errors;
  channel->AddErrorCallback([&](AChannel&, int code) { errors.push_back(code); });
  ASSERT_TRUE(PumpUntil([&] { return channel->GetConnected() || !errors.empty(); }));
  const auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  if (c.connects) {
    EXPECT_EQ(calls[0], "callback_network_connected|success");
    EXPECT_TRUE(errors.empty());
  } else {
    // rfind with position 0 tests for a prefix. The text after the bar describes the failure,
    // which differs from row to row, so it is not compared.
    EXPECT_EQ(calls[0].rfind("callback_network_connected_failure|", 0), 0u) << calls[0];
    EXPECT_EQ(errors, std::vector<int>{ErrorCode::ERR_WebsocketConnectError});
    EXPECT_EQ(log.Count(engine::LogType::Error), 1u);
  }
  channel->Dispose();
  server.reset();
  // With an error_code the removal does not throw if the folder cannot be deleted, so cleaning up
  // cannot fail the test.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// The untrusted row uses the same Good certificate as the row that connects, so the missing CA
// alone makes the difference. The self-signed and wrong-name rows do trust the CA and must fail on
// the certificate itself.
INSTANTIATE_TEST_SUITE_P(
    Table, WsConnect,
    ::testing::Values(ConnectCase{"plain", wsloop::Server::Cert::None, false, false, true},
                      ConnectCase{"refused_port", wsloop::Server::Cert::None, false, true, false},
                      ConnectCase{"tls_with_the_test_ca", wsloop::Server::Cert::Good, true, false, true},
                      ConnectCase{"tls_untrusted_without_the_ca", wsloop::Server::Cert::Good, false, false, false},
                      ConnectCase{"tls_self_signed", wsloop::Server::Cert::SelfSigned, true, false, false},
                      ConnectCase{"tls_wrong_host_name", wsloop::Server::Cert::LocalhostOnly, true, false, false}),
    [](const ::testing::TestParamInfo<ConnectCase>& p) { return std::string(p.param.name); });

TEST_F(WsTest, AnAddressThatIsNotWebSocketFailsDuringConnectChannel) {
  // In turn: no URL at all, a scheme other than ws or wss, a missing host, and a port above the
  // highest possible 65535.
  for (const char* url : {"not a url", "http://127.0.0.1:1/", "ws://", "ws://127.0.0.1:99999/"}) {
    std::vector<int> errors;
    // Built by hand and not through the service, because the error is raised inside BeginConnect:
    // a callback added to a channel that Connect() returns would come too late to see it.
    auto channel = std::make_shared<WChannel>(dynamic_cast<WService*>(&Service()));
    channel->AddErrorCallback([&](AChannel&, int code) { errors.push_back(code); });
    channel->BeginConnect(url);
    EXPECT_EQ(errors, std::vector<int>{ErrorCode::ERR_WebsocketConnectError}) << url;
  }
  // Through the service: reported before the channel is handed out, still registered.
  auto channel = Connect("not a url");
  // The code stays readable in the Error field, which is how a caller of the service can learn of
  // a failure that happened before it held the channel.
  EXPECT_EQ(channel->Error, ErrorCode::ERR_WebsocketConnectError);
  EXPECT_EQ(Service().GetChannel(channel->Id), channel);
  // Four failures from the loop and one through the service, each raising one script callback,
  // with no pumping in between.
  EXPECT_EQ(Calls().size(), 5u);
  channel->Dispose();
  // Disposing removes the channel from the service. The four channels made by hand do not count
  // here, as they were never registered.
  EXPECT_EQ(Service().ChannelCount(), 0u);
}

TEST_F(WsTest, StartTwiceRunsOneReceiveLoopAndReportsOnce) {
  wsloop::Server server;
  // The server waits for "go" before it answers, so its one message arrives after both extra
  // Start() calls. The connection starts receiving by itself, as other tests here read messages
  // without calling Start(), so these calls are repeats.
  server.SetScript([](wsloop::Conn& conn) {
    conn.Read();
    conn.SendText(std::string(10, 'a'));
    conn.Drain();
  });
  auto channel = Connect(server.Url());
  int reads = 0;
  channel->AddReadCallback([&](std::string_view) { ++reads; });
  ASSERT_TRUE(PumpUntil([&] { return channel->GetConnected(); }));
  channel->Start();
  channel->Start();
  channel->Send("go");
  ASSERT_TRUE(PumpUntil([&] { return reads == 1; }));
  // Lets 100 ms pass with pumping, so that a second loop or a repeated connect report would have
  // time to show.
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(Calls(), std::vector<std::string>{"callback_network_connected|success"});
  channel->Dispose();
}

// Texts given up are queued as they are and copied ones reuse the storage of texts sent before:
// mixed, over several rounds (so storage goes round), each arrives as it was sent.
TEST_F(WsTest, CopiedAndGivenUpTextsArriveAsSent) {
  wsloop::Server server;
  auto channel = Connect(server.Url());
  ASSERT_TRUE(PumpUntil([&] { return channel->GetConnected(); }));
  std::vector<std::string> sent;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t size : {30000u, 3u, 12000u, 1u}) {
      // Adding the round changes each size a little, 30000 then 30001 then 30002, so storage that
      // is reused has to fit a text of another length. The running count as seed gives each text
      // its own pattern.
      std::string text = Patterned(size + static_cast<std::size_t>(round), sent.size());
      // The expected copy is stored before the text may be moved away on the next line.
      sent.push_back(text);
      // Four texts per round with alternating parity: the 30000 and 12000 byte texts are copied,
      // and the 3 and 1 byte texts are moved.
      if (sent.size() % 2 == 0) channel->Send(std::move(text));
      else channel->Send(text);
    }
    // Waiting at the end of each round, at 4, 8 and 12 frames, lets the texts go out, so the next
    // round can find used storage.
    ASSERT_TRUE(PumpUntil([&] { return server.Snapshot().frames.size() == sent.size(); }));
  }
  const auto rec = server.Snapshot();
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_TRUE(rec.frames[i].payload == sent[i]) << "message " << i;
  channel->Dispose();
}

// After a failed write the channel must refuse further texts, as a queue that nobody empties would
// grow without end.
TEST_F(WsTest, AfterASendErrorTheQueueStopsGrowing) {
  wsloop::Server server;
  server.SetScript([](wsloop::Conn& conn) { conn.Abort(); });
  auto channel = Connect(server.Url());
  std::vector<int> errors;
  channel->AddErrorCallback([&](AChannel&, int code) { errors.push_back(code); });
  ASSERT_TRUE(PumpUntil([&] { return channel->GetConnected() || !errors.empty(); }));
  // Keep sending until the reset shows on a write.
  ASSERT_TRUE(PumpUntil([&] {
    // Sends again only when the queue is empty, so the loop keeps provoking writes without piling
    // up texts.
    if (channel->QueueSize() == 0) channel->Send(std::string(1000, 'x'));
    // The abort may show first on the pending read as a receive error, so the whole list is
    // searched for the send error.
    for (int e : errors)
      if (e == ErrorCode::ERR_WebsocketSendError) return true;
    return false;
  }));
  engine::LogCapture log;
  for (int i = 0; i < 100; ++i) channel->Send("more");
  EXPECT_EQ(channel->QueueSize(), 0u);
  EXPECT_TRUE(channel->IsSending());  // the send loop never runs again
  // One error line for each refused text; none is dropped silently.
  EXPECT_EQ(log.Count(engine::LogType::Error), 100u);
  channel->Dispose();
}

// Disposes the channel while a read and a large write are under way. Their completions must still
// find the memory they use, must not call the error callback, and must then release the channel.
TEST_F(WsTest, DisposingWithAReadPendingIsSafeAndReportsNothing) {
  wsloop::Server server;
  server.SetScript([](wsloop::Conn& conn) {
    conn.Drain();
  });
  auto channel = Connect(server.Url());
  std::vector<int> errors;
  channel->AddErrorCallback([&](AChannel&, int code) { errors.push_back(code); });
  ASSERT_TRUE(PumpUntil([&] { return channel->GetConnected(); }));
  channel->Send(std::string(50000, 'y'));
  std::weak_ptr<WChannel> weak = channel;
  channel->Dispose();
  // Drops the test's own reference, so from here just the pending operations can keep the channel
  // alive.
  channel.reset();
  EXPECT_EQ(Service().ChannelCount(), 0u);
  // The result is ignored on purpose: this gives the completions up to a second to finish, and the
  // 50 ms after it catch late reports. The checks that follow decide the outcome.
  PumpUntil([] { return WebSocket::Live() == 0; }, 1000);
  PumpUntil([] { return false; }, 50);
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(weak.expired());  // the completions let go of it
}

// --- the envelope ---

TEST(PackProto, GoldenEnvelope) {
  // Pins the member order, the compact form without spaces and the hash as fixed text, because the
  // other side sees exactly these bytes.
  EXPECT_EQ(PackProto::Pack("hello", 1700000000, 1, "", "tok"),
            R"({"tp":1700000000,"sign":"cd5a06619c3b8e7f26f1180ded908924","proId":1,"session":"","body":"hello"})");
  // Quotes, backslash and non-ASCII are escaped by JSON; the signature covers the raw text.
  const std::string body = "say \"hi\" \\ привет";
  const std::string packed = PackProto::Pack(body, -5, 12, "S\"1", "");
  // The signed text is the body, then -5, 12 and the session S"1 run together, which gives
  // "-512S\"1" after the body. The quote counts as one raw character in the hash although JSON
  // writes it as two.
  EXPECT_EQ(packed, "{\"tp\":-5,\"sign\":\"" + MD5Helper::StringMD5(body + "-512S\"1") +
                        "\",\"proId\":12,\"session\":\"S\\\"1\",\"body\":\"say \\\"hi\\\" \\\\ привет\"}");
  // Through the clock of the process.
  TimeHelper::SetClock([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); });
  // The overload without a time takes whole seconds from the process clock, so under the fixed
  // clock both forms must give the same text.
  EXPECT_EQ(PackProto::Pack("hello", 1, "", "tok"), PackProto::Pack("hello", 1700000000, 1, "", "tok"));
  // This test has no fixture whose TearDown would restore the clock, so it does so itself.
  TimeHelper::SetClock(nullptr);
  // Bytes that are not UTF-8 do not throw.
  EXPECT_NO_THROW(PackProto::Pack("\xff\xfe", 1, 1, "", ""));
}

// The signature is a fixed text and is not computed with Sign(), so an error shared by the helper
// and the program could not hide here.
TEST(PackProto, KnownServerSignatureVerifies) {
  ResponseProtoStruct r;
  r.body = R"({"F":"Auth","E":0,"D":{"session":"S1"}})";
  r.tp = 1700000001;
  r.proId = 1;
  r.sign = "189c1a117c947f8284a3fdc983621b1f";
  EXPECT_EQ(PackProto::UnPack(r, "svr"), r.body);
  // One changed digit is enough to be refused, and refusal is an empty optional, distinct from an
  // empty body.
  r.sign[0] = '0';
  EXPECT_EQ(PackProto::UnPack(r, "svr"), std::nullopt);
  EXPECT_TRUE(PackProto::ConstantTimeEquals("abc", "abc"));
  EXPECT_FALSE(PackProto::ConstantTimeEquals("abc", "abd"));
  // Texts of unequal length are unequal even when one is the start of the other.
  EXPECT_FALSE(PackProto::ConstantTimeEquals("abc", "abcd"));
}

// --- the session ---

class SocketTest : public WsTest {
protected:
  void SetUp() override {
    WsTest::SetUp();
    // The client token signs what goes out and the server token checks what comes in. The expected
    // envelopes below are therefore built with "cli" and the replies with "svr".
    Socket::SetClientSvrToken("cli", "svr");
  }
  // Creates and registers the socket under its id without connecting; there is no channel until
  // Connect() is called. The id is what NetworkManager's Remove takes.
  std::shared_ptr<Socket> Make(const std::string& url, const std::string& id = "s1") {
    return std::dynamic_pointer_cast<Socket>(NetworkManager::GetInstance()->CreateSocket(url, id));
  }
};

// One row of the verification table. Refused messages raise no callback and leave an error line,
// while accepted ones reach the scripts as the bare body without the envelope.
struct VerifyCase {
  const char* name;
  std::string message;  // what the server sends
  const char* callback;  // the call raised, or "" for none
  const char* errorLine; // an error line containing this, or ""
  const char* session;   // the session afterwards
};

// Both parts are inserted as raw JSON. AuthBody("3") gives
// {"F":"Auth","E":3,"D":{"session":"S9"}}. The second argument carries its own leading comma, so
// passing "" leaves the D member out and the JSON stays valid.
std::string AuthBody(const std::string& e, const std::string& d = R"(,"D":{"session":"S9"})") {
  return R"({"F":"Auth","E":)" + e + d + "}";
}

class SocketVerify : public SocketTest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(SocketVerify, Case) {
  const VerifyCase& c = GetParam();
  wsloop::Server server;
  server.SetScript([&](wsloop::Conn& conn) {
    conn.SendText(c.message);
    // A valid message follows the one under test as an end marker. Once "Done" is recorded, the
    // earlier message has been dealt with, even if it raised nothing, and the receive loop has
    // survived it.
    conn.SendText(Reply(R"({"F":"Done"})", "svr"));
    conn.Drain();
  });
  auto socket = Make(server.Url());
  socket->Connect();
  engine::LogCapture log;
  ASSERT_TRUE(PumpUntil([&] {
    auto calls = Calls();
    return !calls.empty() && calls.back().find("Done") != std::string::npos;
  }));
  std::vector<std::string> calls = Calls();
  calls.pop_back();                      // the closing "Done"
  calls.erase(calls.begin());            // connected
  const std::vector<std::string> want = *c.callback == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.callback};
  EXPECT_EQ(calls, want);
  if (*c.errorLine != '\0') {
    EXPECT_TRUE(log.HasContaining(engine::LogType::Error, c.errorLine)) << c.errorLine;
  } else {
    // Rows without an expected line must not log any error, so an accepted message that also
    // complains fails here.
    EXPECT_EQ(log.Count(engine::LogType::Error), 0u);
  }
  EXPECT_EQ(socket->session(), c.session);
  socket->Dispose();
}

// Just an accepted Auth or Reconnect changes the session. A refusal such as E 3 still reaches the
// scripts but leaves the session empty, and E may be the text "0" as well as the number. An E of
// 256, or an acceptance without a session, counts as malformed and is not passed on.
INSTANTIATE_TEST_SUITE_P(
    Table, SocketVerify,
    ::testing::Values(
        VerifyCase{"good_sign", Reply(R"({"F":"Chat","x":1})", "svr"),
                   R"(callback_websocket_network_message_response|{"F":"Chat","x":1})", "", ""},
        VerifyCase{"upper_case_sign",
                   [] {
                     // Built by hand because Reply() writes the lower-case signature. The row
                     // shows that the comparison is case-sensitive.
                     std::string body = R"({"F":"Chat"})";
                     std::string sign = Sign(body, 1, 1, "svr");
                     for (char& ch : sign) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                     return nlohmann::ordered_json{{"tp", 1}, {"sign", sign}, {"proId", 1}, {"body", body}}.dump();
                   }(),
                   "", "message sign inconsistency", ""},
        VerifyCase{"wrong_token", Reply(R"({"F":"Chat"})", "other"), "", "message sign inconsistency", ""},
        VerifyCase{"pong", "pong", "callback_network_pong|pong", "", ""},
        VerifyCase{"capital_pong_is_malformed", "Pong", "", "bad message", ""},
        VerifyCase{"not_json", "{tp:", "", "bad message", ""},
        VerifyCase{"wrong_member_type", R"({"tp":"1","sign":"x","proId":1,"body":"b"})", "", "bad message", ""},
        VerifyCase{"body_without_f", Reply(R"({"G":1})", "svr"), "", "bad message", ""},
        VerifyCase{"auth_accepted", Reply(AuthBody("0"), "svr"),
                   R"(callback_websocket_network_message_response|{"F":"Auth","E":0,"D":{"session":"S9"}})", "", "S9"},
        VerifyCase{"auth_refused_keeps_the_session", Reply(AuthBody("3"), "svr"),
                   R"(callback_websocket_network_message_response|{"F":"Auth","E":3,"D":{"session":"S9"}})", "", ""},
        VerifyCase{"reconnect_with_e_as_text", Reply(R"({"F":"Reconnect","E":"0","D":{"session":"R1"}})", "svr"),
                   R"(callback_websocket_network_message_response|{"F":"Reconnect","E":"0","D":{"session":"R1"}})", "", "R1"},
        VerifyCase{"e_out_of_range", Reply(AuthBody("256"), "svr"), "", "bad message", ""},
        VerifyCase{"accepted_without_session", Reply(AuthBody("0", ""), "svr"), "", "bad message", ""}),
    [](const ::testing::TestParamInfo<VerifyCase>& p) { return std::string(p.param.name); });

TEST_F(SocketTest, NumbersSessionAndPingOnTheWire) {
  // A fixed clock makes tp predictable, so the frames can be compared with envelopes packed again
  // in the test.
  TimeHelper::SetClock([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); });
  wsloop::Server server;
  server.SetScript([](wsloop::Conn& conn) {
    conn.Read();  // first
    conn.Read();  // ping
    conn.Read();  // second
    // The session is handed out after three frames have been read, so those three must have been
    // sent with an empty session.
    conn.SendText(Reply(AuthBody("0"), "svr"));
    conn.Drain();
  });
  auto socket = Make(server.Url());
  socket->Connect();
  socket->Send("first");
  // A ping goes out as bare text without an envelope and uses up no number: "second" is still
  // number 2.
  socket->Ping("ping!");
  socket->Send("second");
  ASSERT_TRUE(PumpUntil([&] { return socket->session() == "S9"; }));
  socket->Send("third");
  ASSERT_TRUE(PumpUntil([&] { return server.Snapshot().frames.size() == 4; }));
  const auto frames = server.Snapshot().frames;
  EXPECT_EQ(frames[0].payload, PackProto::Pack("first", 1700000000, 1, "", "cli"));
  EXPECT_EQ(frames[1].payload, "ping!");
  EXPECT_EQ(frames[2].payload, PackProto::Pack("second", 1700000000, 2, "", "cli"));
  // The number runs on after the session arrives, so 3 follows 2, and the new session appears in
  // the envelope.
  EXPECT_EQ(frames[3].payload, PackProto::Pack("third", 1700000000, 3, "S9", "cli"));
  socket->Dispose();
}

TEST_F(SocketTest, LogsKeepSessionsAndBodiesShortAndWarnOnEmptyTokens) {
  // 115 characters, long enough that a log line has to shorten it. The test forbids the full value
  // and leaves a shortened form open.
  const std::string secret = "SECRET-SESSION-" + std::string(100, 'z');
  wsloop::Server server;
  server.SetScript([&](wsloop::Conn& conn) {
    // Signed with the empty token to match the empty server token set below; otherwise the reply
    // would be refused and no session set.
    conn.SendText(Reply(R"({"F":"Auth","E":0,"D":{"session":")" + secret + R"("}})", ""));
    conn.Drain();
  });
  Socket::SetClientSvrToken("", "");
  engine::LogCapture log;
  auto socket = Make(server.Url());
  socket->Connect();
  EXPECT_TRUE(log.HasContaining(engine::LogType::Warning, "empty token"));
  ASSERT_TRUE(PumpUntil([&] { return socket->session() == secret; }));
  // This envelope carries both the session and a long body, so it exercises the send side of the
  // logging. No line may contain even half of the 200 letters.
  socket->Send(std::string(200, 'b'));
  for (const auto& e : log.entries()) {
    EXPECT_EQ(e.message.find(secret), std::string::npos) << e.message;
    EXPECT_EQ(e.message.find(std::string(100, 'b')), std::string::npos) << e.message;
  }
  socket->Dispose();
}

TEST_F(SocketTest, AServerCloseRemovesTheSocketWithoutACallback) {
  wsloop::Server server;
  server.SetScript([](wsloop::Conn& conn) { conn.Close(1000, "bye"); });
  auto socket = Make(server.Url());
  socket->Connect();
  EXPECT_EQ(NetworkManager::GetInstance()->SocketCount(), 1);
  // The manager drops the socket when the channel reports the peer's close, although the test
  // still holds its own reference. Scripts get no event for it, so the connect remains the sole
  // call.
  ASSERT_TRUE(PumpUntil([&] { return NetworkManager::GetInstance()->SocketCount() == 0; }));
  EXPECT_EQ(Calls(), std::vector<std::string>{"callback_network_connected|success"});
  EXPECT_EQ(Service().ChannelCount(), 0u);
}

TEST_F(SocketTest, RemovalInsideTheMessageCallbackStopsTheLoop) {
  wsloop::Server server;
  server.SetScript([](wsloop::Conn& conn) {
    conn.SendText(Reply(R"({"F":"A"})", "svr"));
    conn.SendText(Reply(R"({"F":"B"})", "svr"));
    conn.Drain();
  });
  // Makes NetworkManager known to Lua, which the function below needs for removing the socket from
  // inside its own callback.
  BindNetClasses(*state_);
  state_->DoString(R"(
    function remove_on_message(body)
      calls[#calls + 1] = body
      NetworkManager.GetInstance():Remove("s1")
    end)", "test");
  // Takes the place of the recorder from SetUp, which is why the expected calls hold the bare body
  // without the callback name in front.
  EventManager::GetInstance()->AddLuaFunc("callback_websocket_network_message_response",
                                          state_->GetFunction("remove_on_message"));
  auto socket = Make(server.Url());
  socket->Connect();
  std::weak_ptr<Socket> weak = socket;
  // Without the test's reference the removal inside the callback may drop the last outside owner
  // while the socket is still handling the message. It has to last until that call returns and
  // then be freed.
  socket.reset();
  ASSERT_TRUE(PumpUntil([&] { return NetworkManager::GetInstance()->SocketCount() == 0; }));
  // Time for message B, which must not be delivered after the removal.
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"callback_network_connected|success", R"({"F":"A"})"}));
  EXPECT_TRUE(weak.expired());
}

TEST_F(SocketTest, ConnectTwiceLeavesOnlyTheSecondChannelWired) {
  wsloop::Server server;
  auto socket = Make(server.Url());
  socket->Connect();
  // Held on purpose so that the replaced channel outlives the second Connect() and can be poked
  // below.
  std::shared_ptr<AChannel> first = socket->channel();
  socket->Connect();
  EXPECT_NE(socket->channel(), first);
  EXPECT_EQ(Service().ChannelCount(), 1u);
  // An error on the first channel no longer removes the socket.
  first->OnError(ErrorCode::ERR_WebsocketRecvError);
  EXPECT_EQ(NetworkManager::GetInstance()->SocketCount(), 1);
  // The read callback was taken off the first channel, and reading without one throws.
  EXPECT_THROW(first->OnRead("x"), NullReferenceError);
  socket->Dispose();
}

// Unlike a close by the peer, a failure inside Connect() leaves the socket registered, so the
// caller can still ask it for the error code.
TEST_F(SocketTest, ABadAddressFailsInConnectAndTheSocketStaysRegistered) {
  auto socket = Make("not a url");
  socket->Connect();
  EXPECT_EQ(socket->GetError(), ErrorCode::ERR_WebsocketConnectError);
  EXPECT_EQ(NetworkManager::GetInstance()->SocketCount(), 1);
  EXPECT_EQ(Calls().size(), 1u);
  EXPECT_FALSE(socket->isConnected());
}

// A socket that was never connected has no channel, and each operation that needs one throws.
// Dispose is the exception: it must work in this state too and take the socket out of the manager.
// No connection is attempted, so the address does not matter.
TEST_F(SocketTest, OperationsNeedTheChannel) {
  auto socket = Make("ws://127.0.0.1:1/");
  EXPECT_THROW(socket->Send("x"), NullReferenceError);
  EXPECT_THROW(socket->Ping("x"), NullReferenceError);
  EXPECT_THROW(socket->isConnected(), NullReferenceError);
  EXPECT_THROW(socket->Disconnect(), NullReferenceError);
  EXPECT_THROW(socket->GetError(), NullReferenceError);
  EXPECT_NO_THROW(socket->Dispose());
  EXPECT_EQ(NetworkManager::GetInstance()->SocketCount(), 0);
}

// Has no fixture, so it resets the world itself before and after. The failed Connect() must not
// leave a half-made channel on the socket.
TEST(SocketOnHttp, ConnectOnTheHttpServiceIsNotImplemented) {
  testsupport::ResetWorld();
  NetworkManager::GetInstance()->CreateServer("Http");
  auto socket = std::dynamic_pointer_cast<Socket>(NetworkManager::GetInstance()->CreateSocket("ws://127.0.0.1:1/", "h"));
  ASSERT_TRUE(socket);
  EXPECT_THROW(socket->Connect(), NotImplementedError);
  EXPECT_EQ(socket->channel(), nullptr);
  testsupport::ResetWorld();
}

}  // namespace
