/*
 * Checks how NetworkManager keeps one service, one HTTP client and a registry of sockets, and how
 * channels end in their service. CreateServer comes first, since the HTTP client gets its channel
 * from the service, and a new client takes the place of the old one together with its channel.
 * Sockets come from a replaceable factory hook, so a fake can stand for a real connection. The
 * last test uses an HService directly, without the manager.
 */
#include "net/NetworkManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/io/player_prefs.h"
#include "net/HService.h"
#include "net/HttpClents.h"
#include "tests/support/game_world.h"

namespace {

class NetworkManagerTest : public testsupport::WorldTest {
protected:
  // Asks for the instance on each use, so no reference is carried across ResetAll.
  NetworkManager& manager() { return *NetworkManager::GetInstance(); }
};

// "TCP" and "KCP" are accepted but create nothing, so they do not take the place: after KCP, the
// WebSocket service is created and the later Http call changes nothing.
TEST_F(NetworkManagerTest, TheFirstServiceThatExistsIsKeptForTheRun) {
  struct Case {
    std::vector<std::string> calls;
    const char* service;  // "http", "ws" or "none"
  };
  const std::vector<Case> cases = {
      {{"Http", "WebSocket"}, "http"},
      {{"TCP", "Http"}, "http"},
      {{"KCP", "WebSocket", "Http"}, "ws"},
      {{"KCP", "TCP"}, "none"},
  };
  for (const Case& c : cases) {
    NetworkManager::ResetAll();
    for (const std::string& call : c.calls) manager().CreateServer(call);
    AService* s = manager().Service();
    // Only the HTTP service is recognised by type; another service that is not null counts as
    // "ws".
    const char* got = s == nullptr ? "none" : dynamic_cast<HService*>(s) != nullptr ? "http" : "ws";
    EXPECT_STREQ(got, c.service) << c.calls.front();
    if (s != nullptr) {
      EXPECT_EQ(s->Parent, &manager());
    }
  }
  NetworkManager::ResetAll();
  // Names are case-sensitive, and an unknown one throws, unlike "TCP", which is accepted without
  // effect.
  EXPECT_THROW(manager().CreateServer("http"), std::invalid_argument);
  EXPECT_EQ(manager().Service(), nullptr);
}

TEST_F(NetworkManagerTest, ReplacingTheClientRemovesTheOldChannelAndItsCookies) {
  manager().CreateServer("Http");
  auto first = manager().CreateHttp("X-A", "1");
  auto second = manager().CreateHttp(std::nullopt, std::nullopt);
  EXPECT_EQ(NetworkManager::GetHttp(), second);
  EXPECT_EQ(manager().Service()->ChannelCount(), 1u);
  EXPECT_EQ(manager().Service()->GetChannel(first->channel->Id), nullptr);
  EXPECT_EQ(manager().Service()->GetChannel(second->channel->Id), second->channel);
  // The old client still holds its channel after the service has dropped it, so its headers can be
  // read here.
  EXPECT_EQ(first->channel->session().defaultHeaders().size(), 1u);
  EXPECT_TRUE(second->channel->session().defaultHeaders().empty());
  // A name without a value gives no default header.
  EXPECT_TRUE(manager().CreateHttp("X-A", std::nullopt)->channel->session().defaultHeaders().empty());
  // A header that HTTP refuses fails the construction; the client stays.
  auto kept = NetworkManager::GetHttp();
  // The line break would start a second header. The throw has to come before the current client is
  // replaced, or the check below would find it gone.
  EXPECT_THROW(manager().CreateHttp("X-A", "1\r\nX-B: 2"), std::invalid_argument);
  EXPECT_EQ(NetworkManager::GetHttp(), kept);
}

// Two different failures: no service at all gives NullReferenceError, while a service of the wrong
// kind gives NotImplementedError.
TEST_F(NetworkManagerTest, AClientNeedsTheHttpService) {
  EXPECT_THROW(manager().CreateHttp(std::nullopt, std::nullopt), NullReferenceError);
  manager().CreateServer("WebSocket");
  EXPECT_THROW(manager().CreateHttp(std::nullopt, std::nullopt), NotImplementedError);
  EXPECT_EQ(NetworkManager::GetHttp(), nullptr);
}

class FakeSocket : public NetSocket {
public:
  FakeSocket(std::string id, std::vector<std::string>* log) : id_(std::move(id)), log_(log) {}
  // Calls back into the registry that is disposing it. Remove must therefore cope with a nested
  // Remove of the same id, and the manager's Dispose with entries that vanish while it works.
  void Dispose() override {
    log_->push_back("dispose " + id_);
    NetworkManager::GetInstance()->Remove(id_);
  }

private:
  std::string id_;
  std::vector<std::string>* log_;
};

TEST_F(NetworkManagerTest, TheSocketRegistryIsKeyedBySessionId) {
  NetworkManager::SocketFactoryHook() = nullptr;
  EXPECT_THROW(manager().CreateSocket("ws://127.0.0.1:1", "a"), NotImplementedError);
  std::vector<std::string> log;
  // The log is captured by reference and handed on as a pointer, so it must outlive the sockets
  // made here.
  NetworkManager::SocketFactoryHook() = [&log](const std::string&, const std::string& id, AService*) {
    return std::make_shared<FakeSocket>(id, &log);
  };
  auto a = manager().CreateSocket("ws://127.0.0.1:1", "a");
  manager().CreateSocket("ws://127.0.0.1:1", "b");
  EXPECT_THROW(manager().CreateSocket("ws://127.0.0.1:1", "a"), std::invalid_argument);
  EXPECT_EQ(manager().GetSocket("a"), a);
  EXPECT_EQ(manager().SocketCount(), 2);
  manager().Remove("unknown");
  EXPECT_EQ(manager().SocketCount(), 2);
  // Remove also disposes the socket. That is where "dispose a" in the log comes from, since only b
  // is left when the manager is disposed.
  manager().Remove("a");
  EXPECT_EQ(manager().SocketCount(), 1);
  EXPECT_EQ(manager().GetSocket("a"), nullptr);
  // Dispose takes every socket down, then fails on the HTTP client (never disposable).
  EXPECT_THROW(manager().Dispose(), NullReferenceError);
  EXPECT_EQ(manager().SocketCount(), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"dispose a", "dispose b"}));
  manager().CreateServer("Http");
  manager().CreateHttp(std::nullopt, std::nullopt);
  // With a client present, Dispose gets as far as the client's own Dispose, which is not
  // implemented.
  EXPECT_THROW(manager().Dispose(), NotImplementedError);
}

// "short" is refused because the key doubles as the IV, which must have 16 bytes. The seed call
// returns the current value and stores the next one: starting from no stored value it returns 1,
// then 2, and leaves 3 under "eventtime".
TEST_F(NetworkManagerTest, EncryptUsesTheKeyAsIvAndTheSeedCountsUp) {
  EXPECT_EQ(manager().Encrypt("0123456789abcdef", "hello"), "CDE44E275B416520FBEFE6137D8E9047");
  EXPECT_THROW(manager().Encrypt("short", "hello"), std::invalid_argument);

  engine::PlayerPrefs::DeleteAll();
  EXPECT_EQ(manager().IncreaseGrowingSeed(), 1);
  EXPECT_EQ(manager().IncreaseGrowingSeed(), 2);
  EXPECT_EQ(engine::PlayerPrefs::GetInt("eventtime"), 3);
  manager().SetUID("u42");
  EXPECT_EQ(engine::PlayerPrefs::GetString("uid"), "u42");
  engine::PlayerPrefs::DeleteAll();
}

// The empty optional selects the overload that takes headers, without giving any; the string
// overload throws on this service. No read or accept callback is added, so OnRead and OnAccept
// throw.
TEST(NetworkChannels, DisposeEndsInTheServiceAndCallbacksFollowTheContract) {
  HService service;
  auto channel = service.ConnectChannel(std::optional<HeaderMap>{});
  ASSERT_EQ(service.ChannelCount(), 1u);
  EXPECT_EQ(channel->channelType, ChannelType::Accept);
  EXPECT_EQ(channel->Stream(), std::nullopt);
  EXPECT_THROW(channel->Start(), NotImplementedError);
  EXPECT_THROW(channel->OnRead("x"), NullReferenceError);
  int seen = 0;
  auto token = channel->AddErrorCallback([&](AChannel&, int code) { seen = code; });
  channel->OnError(103002);
  EXPECT_EQ(channel->Error, 103002);
  EXPECT_EQ(seen, 103002);
  channel->RemoveErrorCallback(token);
  channel->OnError(7);
  // The code 7 arrives after the callback was removed, so the last seen value stays at 103002.
  EXPECT_EQ(seen, 103002);
  EXPECT_THROW(service.OnAccept(*channel), NullReferenceError);
  EXPECT_THROW(service.ConnectChannel(std::string("ws://x")), NotImplementedError);

  auto other = service.ConnectChannel(std::optional<HeaderMap>{});
  EXPECT_NE(other->Id, channel->Id);
  // Dispose unregisters the channel, but the shared pointer keeps the object alive, so its Id can
  // still be read and Dispose called again.
  channel->Dispose();
  EXPECT_EQ(service.GetChannel(channel->Id), nullptr);
  channel->Dispose();  // no longer registered: nothing
  service.Remove(other->Id);
  EXPECT_EQ(service.ChannelCount(), 0u);
}

}  // namespace
