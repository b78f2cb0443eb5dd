/*
 * Drives the HTTP client against a loopback server and checks what reaches the script callbacks,
 * the analytics sink and the wire. The fixture registers Lua recorders under the callback names,
 * and the client's replies run through EventManager into the Lua table `calls`. Requests finish
 * only while Http is pumped, so a test starts them, calls PumpUntilIdle, and then reads the
 * records. Calls and Analytics empty what they return, which keeps successive cases in one test
 * apart.
 */
#include "net/HttpClents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/lua/lua_state.h"
#include "engine/net/http.h"
#include "host/EventManager.h"
#include "host/EventNames.h"
#include "net/NetworkManager.h"
#include "tests/engine/net/loopback_server.h"
#include "tests/support/game_world.h"

namespace {

using engine::net::Http;
using engine::net::HttpResponse;

// Every callback appends "<name>|<arg>|<arg>" to the global `calls`.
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

const char* const kCallbacks[] = {"callback_http_network_message_response", "callback_http_network_error_response",
                                  "callback_sdk_http_message_response", "callback_sdk_http_network_error_response"};

// Delivers replies on this thread until no request is in flight. After ten seconds it returns
// without an error, so a stuck request shows up in the caller's expectations instead of hanging
// the run.
void PumpUntilIdle() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Http::InFlight() > 0 && std::chrono::steady_clock::now() < end) {
    Http::Pump();
    Http::Wait(20);
  }
}

class HttpClentsTest : public testsupport::WorldTest {
protected:
  void SetUp() override {
    WorldTest::SetUp();
    state_ = std::make_unique<engine::lua::LuaState>();
    state_->OpenLibs();
    state_->DoString(kRecorder, "recorder");
    EventManager::SetScriptStateForTests(state_.get());
    // Each name gets its own recorder closure, so a record tells which callback ran as well as its
    // arguments.
    for (const char* name : kCallbacks)
      EventManager::GetInstance()->AddLuaFunc(name, state_->DoString<engine::lua::LuaFunction>(
                                                        std::string("return recorder('") + name + "')", "probe"));
    // Keeps only the text; the scene is ignored by these tests.
    HttpClents::NetworkErrorSink() = [this](const std::string& scene, const std::string& text) {
      analytics_.push_back(text);
    };
    // The service must exist before CreateHttp, which throws NullReferenceError without one.
    NetworkManager::GetInstance()->CreateServer("Http");
    client_ = NetworkManager::GetInstance()->CreateHttp(std::nullopt, std::nullopt);
  }
  // The client goes first, then the event manager is detached and reset, and only then the Lua
  // state, because the registered functions belong to that state.
  void TearDown() override {
    client_.reset();
    EventManager::SetScriptStateForTests(nullptr);
    EventManager::ResetForTests();
    state_.reset();
    WorldTest::TearDown();
  }

  // The calls, with the address written ADDR and transport failure texts ERR.
  std::vector<std::string> Calls(const std::string& address) {
    std::vector<std::string> out;
    const int n = state_->DoString<int>("return #calls", "probe");
    // Lua arrays start at 1, so the loop runs from 1 to n inclusive.
    for (int i = 1; i <= n; ++i) out.push_back(Normal(state_->DoString<std::string>("return calls[" + std::to_string(i) + "]", "probe"), address));
    // Starts a new table, so the next call of Calls sees only what came after this one. The
    // recorders look `calls` up as a global each time and so write to the new table.
    state_->DoString("calls = {}", "probe");
    return out;
  }
  std::vector<std::string> Analytics(const std::string& address) {
    std::vector<std::string> out;
    for (const auto& a : analytics_) out.push_back(Normal(a, address));
    analytics_.clear();
    return out;
  }
  // Makes records comparable across runs, where the server's port and the transport's wording
  // differ. For example "name|" + address + "HTTP request to ... failed|cb" becomes
  // "name|ADDRERR|cb".
  static std::string Normal(std::string s, const std::string& address) {
    // An empty address is found at any position, and each replacement would lengthen the string by
    // four, so without this check the loop would not end. The search resumes at p + 4, just after
    // the inserted ADDR.
    if (!address.empty())
      for (auto p = s.find(address); p != std::string::npos; p = s.find(address, p + 4)) s.replace(p, address.size(), "ADDR");
    // Cuts from the failure text up to the next argument bar, or to the end of the string when it
    // is the last argument.
    if (auto p = s.find("HTTP request to"); p != std::string::npos) {
      auto end = s.find('|', p);
      s.replace(p, end == std::string::npos ? std::string::npos : end - p, "ERR");
    }
    return s;
  }

  loopback::Server server_;
  std::unique_ptr<engine::lua::LuaState> state_;
  std::shared_ptr<HttpClents> client_;
  std::vector<std::string> analytics_;
};

// A reply is good only with a 2xx status and a body that is not empty: 299 with "x" passes, 204
// with no body does not. A body that merely mentions 500 or html makes no difference.
TEST(ReplyTest, StatusAndEmptinessDecideNotTheText) {
  struct Case {
    long status;
    const char* body;
    bool error;
  };
  const std::vector<Case> cases = {
      {200, "", true},
      {200, "500", false},
      {200, "html", false},
      {200, "HTML 500", false},
      {200, "<a href=\"x.html\">1500 players</a>", false},
      {200, R"({"code":500,"url":"a.html"})", false},
      {204, "", true},
      {299, "x", false},
      {301, "moved", true},
      {404, "not found", true},
      {500, R"({"code":500})", true},
      {500, "<html>500</html>", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HttpClents::IsErrorReply(HttpResponse{c.status, c.body}), c.error) << c.status << " " << c.body;
}

// Runs five operations through three outcomes. Set A passes errors as one argument, address and
// text joined. Set B passes the reply text and then address plus body for an error reply, but
// address plus text and then the tag for a failed request. Set C reports error replies alone, and
// sends nothing to analytics.
TEST_F(HttpClentsTest, EachCallbackSetRoutesGoodErrorAndFailedReplies) {
  enum Outcome { Good, ErrorReply, Failed };
  struct Case {
    const char* label;
    std::function<void(HttpClents&, const std::string&)> call;
    Outcome outcome;
    std::vector<std::string> calls;
    std::vector<std::string> analytics;
  };
  auto get = [](HttpClents& c, const std::string& a) { c.GetContentAsync(a); };
  auto form = [](HttpClents& c, const std::string& a) { c.PostContent(a, R"({"data":"x"})"); };
  auto json = [](HttpClents& c, const std::string& a) { c.PostImmediateContent(a, "{}"); };
  auto sdk = [](HttpClents& c, const std::string& a) { c.SDKPostContent(a, "<d/>", "cb"); };
  auto quiet = [](HttpClents& c, const std::string& a) { c.PostCSharpContentAsync(a, R"({"data":"x"})"); };
  const std::string msg = "callback_http_network_message_response|";
  const std::string err = "callback_http_network_error_response|";
  const std::string sdkMsg = "callback_sdk_http_message_response|";
  const std::string sdkErr = "callback_sdk_http_network_error_response|";
  const std::vector<Case> cases = {
      {"A get", get, Good, {msg + "fine"}, {}},
      {"A get", get, ErrorReply, {err + "ADDRstatus 500"}, {"status 500"}},
      {"A get", get, Failed, {err + "ADDRERR"}, {"ERR"}},
      {"A form", form, Good, {msg + "fine"}, {}},
      {"A form", form, ErrorReply, {err + "ADDRstatus 500"}, {"status 500"}},
      {"A form", form, Failed, {err + "ADDRERR"}, {"ERR"}},
      {"A json", json, Good, {msg + "fine"}, {}},
      {"A json", json, ErrorReply, {err + "ADDRstatus 500"}, {"status 500"}},
      {"A json", json, Failed, {err + "ADDRERR"}, {"ERR"}},
      {"B", sdk, Good, {sdkMsg + "fine|cb"}, {}},
      {"B", sdk, ErrorReply, {sdkErr + "status 500|ADDR<d/>"}, {"status 500"}},
      {"B", sdk, Failed, {sdkErr + "ADDRERR|cb"}, {"ERR"}},
      {"C", quiet, Good, {}, {}},
      {"C", quiet, ErrorReply, {err + "ADDRstatus 500"}, {}},
      {"C", quiet, Failed, {}, {}},
  };
  for (const Case& c : cases) {
    // The failed outcome needs a request that gets no reply at all, so it goes to port 1 of the
    // loopback address, where no server is expected to listen.
    const std::string address = c.outcome == Good         ? server_.Url("/echo?reply=fine")
                                : c.outcome == ErrorReply ? server_.Url("/status/500")
                                                          : std::string("http://127.0.0.1:1/refused");
    SCOPED_TRACE(std::string(c.label) + " outcome " + std::to_string(c.outcome));
    c.call(*client_, address);
    PumpUntilIdle();
    // Reading also clears the records, so the next row starts from nothing.
    EXPECT_EQ(Calls(address), c.calls);
    EXPECT_EQ(Analytics(address), c.analytics);
  }
}

// With no body there is no error text: the plain callback gets the address with nothing after it,
// and the SDK callback gets an empty first argument, hence the two bars in a row.
TEST_F(HttpClentsTest, AnEmptyGoodStatusReplyIsAnErrorWithTheAddressAlone) {
  const std::string a = server_.Url("/status/200?empty=1");
  client_->GetContentAsync(a);
  client_->SDKPostContent(a, "<d/>", "cb");
  PumpUntilIdle();
  // Two requests in flight answer in completion order, which the test does not fix.
  EXPECT_THAT(Calls(a), ::testing::UnorderedElementsAre("callback_http_network_error_response|ADDR",
                                                         "callback_sdk_http_network_error_response||ADDR<d/>"));
}

// The form post sends only the "data" field, form-encoded: "a&b=c d" becomes a%26b%3Dc+d, "other"
// is dropped, and a missing field is sent as "data=". The JSON post sends its text unchanged,
// inner spaces included.
TEST_F(HttpClentsTest, RequestsGoOnTheWireAsTheOperationSays) {
  struct Case {
    const char* label;
    std::function<void(HttpClents&, const std::string&)> call;
    const char* method;
    const char* contentType;
    const char* body;
  };
  const std::vector<Case> cases = {
      {"get", [](HttpClents& c, const std::string& a) { c.GetContentAsync(a); }, "GET", "", ""},
      {"form", [](HttpClents& c, const std::string& a) { c.PostContent(a, R"({"data":"a&b=c d","other":1})"); }, "POST",
       "application/x-www-form-urlencoded", "data=a%26b%3Dc+d"},
      {"form without data", [](HttpClents& c, const std::string& a) { c.PostContent(a, "{}"); }, "POST",
       "application/x-www-form-urlencoded", "data="},
      {"json", [](HttpClents& c, const std::string& a) { c.PostImmediateContent(a, R"({ "k" : 1 })"); }, "POST",
       "application/json", R"({ "k" : 1 })"},
      {"xml", [](HttpClents& c, const std::string& a) { c.SDKPostContent(a, "<x>\xE4\xB8\xAD</x>", "cb"); }, "POST",
       "application/xml; charset=utf-8", "<x>\xE4\xB8\xAD</x>"},
      {"quiet get", [](HttpClents& c, const std::string& a) { c.GetCSharpContentAsync(a); }, "GET", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.call(*client_, server_.Url("/echo/wire"));
    PumpUntilIdle();
    // Last holds the latest request only, so each case is pumped to its end before it is read.
    loopback::Captured got = server_.Last();
    EXPECT_EQ(got.method, c.method);
    EXPECT_EQ(got.Header("content-type"), c.contentType);
    EXPECT_EQ(got.body, c.body);
    EXPECT_FALSE(got.HasHeader("x-game"));
  }
  // Making a new client removes the previous client's channel from the service, so this comes
  // after the loop, when client_ is no longer needed.
  auto withHeader = NetworkManager::GetInstance()->CreateHttp("X-Game", "v1");
  withHeader->GetContentAsync(server_.Url("/echo/header"));
  PumpUntilIdle();
  EXPECT_EQ(server_.Last().Header("x-game"), "v1");
}

// A text that does not parse and a "data" value that is not a string both end in the error
// callback, with a message that starts with JSON. The quiet post has the same bad text but adds no
// record, so three calls leave two records.
TEST_F(HttpClentsTest, ParameterTextThatIsNotARecordFailsBeforeAnythingIsSent) {
  const std::string a = server_.Url("/echo/form");
  client_->PostContent(a, "not json");
  client_->PostContent(a, R"({"data":7})");
  client_->PostCSharpContentAsync(a, "not json");
  PumpUntilIdle();
  std::vector<std::string> calls = Calls(a);
  ASSERT_EQ(calls.size(), 2u);
  for (const std::string& c : calls) EXPECT_EQ(c.rfind("callback_http_network_error_response|ADDRJSON", 0), 0u) << c;
  EXPECT_EQ(Analytics(a).size(), 2u);
  // Proves the failure came before the network: the server has seen no request.
  EXPECT_EQ(server_.Count(), 0u);
}

TEST_F(HttpClentsTest, CookiesAndTimeOutBelongToTheClientsChannel) {
  client_->GetContentAsync(server_.Url("/setcookie"));
  PumpUntilIdle();
  EXPECT_EQ(client_->GetCookie("sid", server_.Url("/")), "abc123");
  // A second client gets its own channel and so starts without the first one's cookies.
  auto fresh = NetworkManager::GetInstance()->CreateHttp(std::nullopt, std::nullopt);
  EXPECT_EQ(fresh->GetCookie("sid", server_.Url("/")), std::nullopt);
  // Throws away the record left by the cookie request, so the last check sees the timeout alone.
  Calls("");

  std::vector<std::string> lines;
  auto token = engine::Debug::AddListener([&](const std::string& m, const std::string&, engine::LogType) { lines.push_back(m); });
  // The listener is attached around this one call, so the captured lines are exactly what setting
  // the timeout logs.
  fresh->SetHttpTimeOut(1);
  engine::Debug::RemoveListener(token);
  EXPECT_EQ(lines, (std::vector<std::string>{"===HChannel==Timeout:1="}));
  // The reply is delayed for 5000 ms, beyond the client's limit but within the ten seconds of
  // PumpUntilIdle, so the request ends as a transport failure.
  const std::string a = server_.Url("/slow?ms=5000");
  fresh->GetContentAsync(a);
  PumpUntilIdle();
  EXPECT_EQ(Calls(a), (std::vector<std::string>{"callback_http_network_error_response|ADDRERR"}));
}

// A file address is reported like a failed transport, through the error callback, with no file
// content in the record.
TEST_F(HttpClentsTest, AFileAddressFailsWithNothingRead) {
  client_->GetContentAsync("file:///etc/passwd");
  PumpUntilIdle();
  std::vector<std::string> calls = Calls("file:///etc/passwd");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], "callback_http_network_error_response|ADDRERR");
  EXPECT_EQ(state_->DoString<std::string>("return 'x'", "probe"), "x");
}

// This query returns its result through the task and not through the script callbacks. The task
// completes in all three outcomes, and its result is either the body or a readable error text.
TEST_F(HttpClentsTest, TheServerInfoQueryAnswersTheBodyOrTheErrorText) {
  auto good = client_->GetServerInfoAsync(server_.Url("/echo?reply=info"));
  auto bad = client_->GetServerInfoAsync(server_.Url("/status/500"));
  auto failed = client_->GetServerInfoAsync("http://127.0.0.1:1/x?key=secret");
  PumpUntilIdle();
  ASSERT_TRUE(good.IsCompleted() && bad.IsCompleted() && failed.IsCompleted());
  EXPECT_EQ(good.Result(), "info");
  EXPECT_EQ(bad.Result().rfind("HTTP 500 reply from", 0), 0u) << bad.Result();
  // The query string is shortened to "?…" in the error text, so the key's value does not appear
  // there.
  EXPECT_EQ(failed.Result().rfind("HTTP request to http://127.0.0.1:1/x?… failed", 0), 0u) << failed.Result();
  // The error reply and the failed request each reach analytics; the good one does not.
  EXPECT_EQ(analytics_.size(), 2u);
}

TEST_F(HttpClentsTest, DisposeIsNotImplemented) { EXPECT_THROW(client_->Dispose(), NotImplementedError); }

}  // namespace
