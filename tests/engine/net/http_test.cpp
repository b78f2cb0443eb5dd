/*
 * Sends requests through an HttpSession to loopback servers and checks both the reply and what the
 * server captured. Send returns a Task that stays incomplete until Http is pumped, so the helpers
 * pump and wait before they read a result or a failure. A reply with an error status is still a
 * result; refused addresses, time-outs, oversized bodies and failed certificate checks fault the
 * task with an HttpError. The pump and settings such as the body cap and the test CA are static
 * members of Http, so the fixture resets the engine around each test.
 */
#include "engine/net/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/frame_driver.h"
#include "tests/engine/net/loopback_server.h"
#include "tests/support/engine_world.h"
#include "tests/support/temp_folder.h"

namespace {

using engine::Task;
using engine::net::Http;
using engine::net::HttpRequest;
using engine::net::HttpResponse;
using engine::net::HttpSession;
using Method = HttpRequest::Method;

// Pumps until the task completes (at most ~10 s of waiting); false when it never does.
bool PumpUntilDone(const Task<HttpResponse>& task) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!task.IsCompleted() && std::chrono::steady_clock::now() < end) {
    Http::Pump();
    Http::Wait(20);
  }
  return task.IsCompleted();
}

// For requests that should succeed. Result rethrows the error of a faulted task, so an unexpected
// failure ends the test with its own message.
HttpResponse Await(const Task<HttpResponse>& task) {
  EXPECT_TRUE(PumpUntilDone(task));
  return task.Result();
}

// The failure text of a task that must fail.
std::string FailureOf(const Task<HttpResponse>& task) {
  // The returned text contains none of the reasons searched for, so tests that look for a reason
  // fail here and print it.
  if (!PumpUntilDone(task)) return "<never completed>";
  try {
    task.Result();
  } catch (const engine::net::HttpError& e) {
    return e.what();
  }
  ADD_FAILURE() << "the request succeeded";
  return {};
}

// The session is declared after the server and so is destroyed first. TearDown runs before either
// goes, so the reset can close connections while the server is still up.
class HttpTest : public ::testing::Test {
protected:
  void SetUp() override { testsupport::ResetEngine(); }
  void TearDown() override { testsupport::ResetEngine(); }

  loopback::Server server_;
  HttpSession session_;
};

// Compares the method, content type, body and default header with what arrived. The server
// captures a request before it answers, so Last is the awaited request once Await returns. A post
// with an empty body must still carry its content type.
TEST_F(HttpTest, EachRequestFormReachesTheWireAsSent) {
  struct Case {
    const char* label;
    HttpRequest request;
    const char* method;
    const char* contentType;
  };
  const std::vector<Case> cases = {
      {"get", {Method::Get, server_.Url("/echo/a"), {}, {}}, "GET", ""},
      {"form", {Method::Post, server_.Url("/echo/f"), Http::FormEncode({{"data", "a&b=c d\xE4\xB8\xAD"}}),
                "application/x-www-form-urlencoded"}, "POST", "application/x-www-form-urlencoded"},
      {"json bytes", {Method::Post, server_.Url("/echo/j"), R"({"k":[1,2]})", "application/json"}, "POST", "application/json"},
      {"xml text", {Method::Post, server_.Url("/echo/x"), "<a>1</a>", "application/xml; charset=utf-8"}, "POST",
       "application/xml; charset=utf-8"},
      {"empty post", {Method::Post, server_.Url("/echo/e"), "", "text/plain"}, "POST", "text/plain"},
  };
  // Set once on the session, yet expected on all the requests below.
  session_.AddDefaultHeader("X-Game", "v1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HttpResponse reply = Await(session_.Send(c.request));
    EXPECT_EQ(reply.status, 200);
    loopback::Captured got = server_.Last();
    EXPECT_EQ(got.method, c.method);
    // Header gives an empty string for a missing name, which is what the GET row expects.
    EXPECT_EQ(got.Header("content-type"), c.contentType);
    EXPECT_EQ(got.body, c.request.body);
    EXPECT_EQ(got.Header("x-game"), "v1");
  }
  // Form encoding turns & into %26, = into %3D, a space into + and the three UTF-8 bytes into
  // %E4%B8%AD, so the value can't be taken for another field.
  EXPECT_EQ(Http::FormEncode({{"data", "a&b=c d\xE4\xB8\xAD"}}), "data=a%26b%3Dc+d%E4%B8%AD");
}

// A 404 or 500 completes the task with a readable body; of the three statuses, only 200 counts as
// a success.
TEST_F(HttpTest, TheBodyIsReadWhateverTheStatus) {
  for (int status : {200, 404, 500}) {
    HttpResponse reply = Await(session_.Send({Method::Get, server_.Url("/status/" + std::to_string(status)), {}, {}}));
    EXPECT_EQ(reply.status, status);
    EXPECT_EQ(reply.body, "status " + std::to_string(status));
    EXPECT_EQ(reply.Success(), status == 200);
  }
}

// One cookie has the path "/" and the other "/only". The request to "/echo/next" must therefore
// carry the first alone, and the whole header is compared to show that the second was left out.
TEST_F(HttpTest, CookiesAreKeptPerSessionAndSentToMatchingAddresses) {
  Await(session_.Send({Method::Get, server_.Url("/setcookie"), {}, {}}));
  Await(session_.Send({Method::Get, server_.Url("/setcookie-path"), {}, {}}));
  Await(session_.Send({Method::Get, server_.Url("/echo/next"), {}, {}}));
  EXPECT_EQ(server_.Last().Header("cookie"), "sid=abc123");

  EXPECT_EQ(session_.GetCookie("sid", server_.Url("/any/where")), "abc123");
  EXPECT_EQ(session_.GetCookie("scoped", server_.Url("/only/x")), "1");
  EXPECT_EQ(session_.GetCookie("scoped", server_.Url("/elsewhere")), std::nullopt);
  // A different loopback address is a different host, so the cookie must not be offered there.
  EXPECT_EQ(session_.GetCookie("sid", "http://127.0.0.2:1/"), std::nullopt);
  EXPECT_EQ(session_.GetCookie("missing", server_.Url("/")), std::nullopt);

  // A second session starts without cookies, although it talks to the same server.
  HttpSession other;
  Await(other.Send({Method::Get, server_.Url("/echo/other"), {}, {}}));
  EXPECT_FALSE(server_.Last().HasHeader("cookie"));
  EXPECT_EQ(other.GetCookie("sid", server_.Url("/")), std::nullopt);
}

// The server waits 5000 ms against a limit of 1 s.
TEST_F(HttpTest, AStalledReplyFailsAtTheTimeOut) {
  session_.SetTimeout(1);
  std::string failure = FailureOf(session_.Send({Method::Get, server_.Url("/slow?ms=5000"), {}, {}}));
  // Leaving out the first letter accepts both "Timeout" and "timeout".
  EXPECT_NE(failure.find("imeout"), std::string::npos) << failure;
}

// The request sent first is answered 400 ms later than the second, so completion in sending order
// would give the reverse list.
TEST_F(HttpTest, RepliesCompleteInTheOrderTheyArrive) {
  std::vector<std::string> order;
  auto slow = session_.Send({Method::Get, server_.Url("/slow?ms=400"), {}, {}});
  auto fast = session_.Send({Method::Get, server_.Url("/slow?ms=0"), {}, {}});
  slow.ContinueWith([&] { order.push_back(slow.Result().body); });
  fast.ContinueWith([&] { order.push_back(fast.Result().body); });
  // Waiting for the slow one is enough: if the fast one were not complete by then, the list would
  // come out wrong.
  EXPECT_TRUE(PumpUntilDone(slow));
  EXPECT_EQ(order, (std::vector<std::string>{"slow 0", "slow 400"}));
}

// The loop steps the frame driver and never calls Pump itself, so the tasks can complete only if a
// frame pumps the network.
TEST_F(HttpTest, CompletionsArriveOnlyInsideAPumpAndTheFrameRunsIt) {
  auto refused = session_.Send({Method::Get, "file:///etc/hostname", {}, {}});
  EXPECT_FALSE(refused.IsCompleted());  // never inside Send
  auto task = session_.Send({Method::Get, server_.Url("/echo/frame"), {}, {}});
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!task.IsCompleted() && std::chrono::steady_clock::now() < end) {
    engine::FrameDriver::Step(1.0f / 60.0f);
    Http::Wait(20);
  }
  ASSERT_TRUE(task.IsCompleted());
  EXPECT_EQ(task.Result().body, "ok:/echo/frame");
  EXPECT_TRUE(refused.IsFaulted());
  EXPECT_EQ(Http::InFlight(), 0u);
}

TEST_F(HttpTest, OnlyHttpAndHttpsAddressesAreFetched) {
  struct Case {
    const char* url;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"file:///etc/passwd", "only http and https"},
      {"ftp://127.0.0.1/x", "only http and https"},
      {"gopher://127.0.0.1/", "only http and https"},
      {"http://", "cannot be parsed"},
      {"http://127.0.0.1/a\r\nX-Evil: 1", "control characters"},
      {"no scheme at all", "only http and https"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::string failure = FailureOf(session_.Send({Method::Get, c.url, {}, {}}));
    EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
  }
  EXPECT_EQ(server_.Count(), 0u);
}

// In an address a space becomes %20, not the + of form encoding, and bytes outside ASCII are
// escaped one by one. Separators such as ? and = stay as they are.
TEST_F(HttpTest, SpacesAndNonAsciiInAnAddressAreEscaped) {
  EXPECT_EQ(Http::NormaliseAddress("http://h/a b?q=\xE4\xB8\xAD"), "http://h/a%20b?q=%E4%B8%AD");
  HttpResponse reply = Await(session_.Send({Method::Get, server_.Url("/echo/a b\xC3\xA9"), {}, {}}));
  EXPECT_EQ(reply.status, 200);
  // The target is the address as it was sent; the server's path is already decoded and would hide
  // the escaping.
  EXPECT_EQ(server_.Last().target, "/echo/a%20b%C3%A9");
}

TEST_F(HttpTest, HeadersWithLineBreaksOrBadNamesAreRefused) {
  struct Case {
    std::string name, value;
  };
  // The value with a NUL needs its length of 3, since a plain literal would end at "a" and be
  // valid.
  const std::vector<Case> cases = {
      {"X-A", "1\r\nX-Evil: 2"}, {"X-A", "1\nX"}, {"X-A", std::string("a\0b", 3)},
      {"X A", "1"},             {"X:A", "1"},   {"", "1"},
      {"X-A\r\n", "1"},
  };
  for (const Case& c : cases) EXPECT_THROW(session_.AddDefaultHeader(c.name, c.value), std::invalid_argument) << c.name;
  // A refused header must leave nothing behind that later requests would send.
  EXPECT_TRUE(session_.defaultHeaders().empty());
  EXPECT_NO_THROW(session_.AddDefaultHeader("X-Token_1.a", "value with spaces; and=signs"));
}

// Covers a redirect that works, one without an end and one to a local file.
TEST_F(HttpTest, RedirectsAreFollowedBoundedAndNeverToOtherSchemes) {
  HttpResponse reply = Await(session_.Send({Method::Get, server_.Url("/redirect?to=/echo/landed"), {}, {}}));
  EXPECT_EQ(reply.body, "ok:/echo/landed");

  std::string loop = FailureOf(session_.Send({Method::Get, server_.Url("/loop"), {}, {}}));
  EXPECT_NE(loop.find("too many redirects"), std::string::npos) << loop;
  // The first redirect took 2 requests. The loop adds the original request and one for each
  // redirect allowed: a limit of 5, for example, would give 2 + 5 + 1 = 8. The check has to come
  // before the next Send, which would raise the count.
  EXPECT_EQ(server_.Count(), 2u + Http::kMaxRedirects + 1);

  std::string file = FailureOf(session_.Send({Method::Get, server_.Url("/redirect?to=file:///etc/passwd"), {}, {}}));
  EXPECT_NE(file.find("scheme other than http"), std::string::npos) << file;
}

// The cap is inclusive: 1000 bytes pass with a cap of 1000.
TEST_F(HttpTest, AReplyBodyAboveTheCapFails) {
  Http::SetMaxBodyBytes(1000);
  EXPECT_EQ(Await(session_.Send({Method::Get, server_.Url("/big?n=1000"), {}, {}})).body.size(), 1000u);
  std::string failure = FailureOf(session_.Send({Method::Get, server_.Url("/big?n=200000"), {}, {}}));
  EXPECT_NE(failure.find("too large"), std::string::npos) << failure;
}

// The scheme, host, port and path stay. A query is cut down to a mark that one was there, and a
// fragment or a user name with password is dropped.
TEST_F(HttpTest, LogAddressesLeaveOutQueriesAndCredentials) {
  struct Case {
    const char* url;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"http://h:8/p/q?token=secret#frag", "http://h:8/p/q?…"},
      {"https://user:pw@h/p", "https://h/p"},
      {"http://h", "http://h"},
      {"http://h/#x", "http://h/"},
  };
  for (const Case& c : cases) EXPECT_EQ(Http::LogAddress(c.url), c.logged) << c.url;
  // The same must hold for error texts, which can name the address too.
  std::string failure = FailureOf(session_.Send({Method::Get, "http://127.0.0.1:1/x?token=secret", {}, {}}));
  EXPECT_EQ(failure.find("secret"), std::string::npos) << failure;
}

// TLS: the system's store and host-name checks always; the test CA added for the tests only.
class HttpsTest : public HttpTest {
protected:
  // The certificates are made once and shared by the tests of this suite. Static pointers are
  // needed because this runs before any fixture object exists. The folder comes first, since the
  // certificates are written into it.
  static void SetUpTestSuite() {
    dir_ = new std::filesystem::path(testsupport::MakeTestFolder("https"));
    certs_ = new loopback::Certs(loopback::MakeCerts(*dir_));
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing, so the deletes below still
    // run.
    std::filesystem::remove_all(*dir_, ec);
    delete certs_;
    delete dir_;
  }
  static inline std::filesystem::path* dir_ = nullptr;
  static inline loopback::Certs* certs_ = nullptr;
};

// Trust and host name are tested apart. The self-signed leaf has the right address but no trusted
// signer; the mismatched one is signed by the test CA but names localhost, while the URL uses
// 127.0.0.1.
TEST_F(HttpsTest, CertificatesAreCheckedAgainstTheTrustedStoreAndTheHostName) {
  struct Case {
    const char* label;
    std::filesystem::path cert;
    bool trustTestCa;
    bool succeeds;
  };
  const std::vector<Case> cases = {
      {"signed by the test CA", certs_->goodCert, true, true},
      {"test CA not trusted", certs_->goodCert, false, false},
      {"self-signed", certs_->selfSignedCert, true, false},
      {"host name mismatch", certs_->localhostOnlyCert, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    loopback::Server tls(c.cert, certs_->key);
    Http::SetTestCaFile(c.trustTestCa ? certs_->caFile.string() : std::string());
    auto task = session_.Send({Method::Get, tls.Url("/echo/tls"), {}, {}});
    ASSERT_TRUE(PumpUntilDone(task));
    EXPECT_EQ(!task.IsFaulted(), c.succeeds);
    if (c.succeeds) {
      EXPECT_EQ(task.Result().body, "ok:/echo/tls");
    } else {
      // The handshake failed, so no request got as far as a route.
      EXPECT_EQ(tls.Count(), 0u);
    }
    Http::Reset();  // closes the kept connection before the server stops
  }
}

// The TLS server redirects to the fixture's plain server, whose count of 0 shows that it was never
// asked.
TEST_F(HttpsTest, ARedirectFromHttpsDownToHttpIsRefused) {
  loopback::Server tls(certs_->goodCert, certs_->key);
  Http::SetTestCaFile(certs_->caFile.string());
  std::string failure = FailureOf(session_.Send({Method::Get, tls.Url("/redirect?to=" + server_.Url("/echo/plain")), {}, {}}));
  EXPECT_NE(failure.find("https down to http"), std::string::npos) << failure;
  EXPECT_EQ(server_.Count(), 0u);
  Http::Reset();
}

// One request is waiting at the server and the other has a refused address; after the reset
// neither may be left pending.
TEST_F(HttpTest, AResetFailsTheRequestsInFlight) {
  auto held = session_.Send({Method::Get, server_.Url("/hold"), {}, {}});
  auto refused = session_.Send({Method::Get, "ftp://127.0.0.1/", {}, {}});
  for (int i = 0; i < 5; ++i) Http::Pump();
  Http::Reset();
  ASSERT_TRUE(held.IsFaulted());
  EXPECT_TRUE(refused.IsFaulted());
  EXPECT_EQ(FailureOf(held), "HTTP request to " + server_.Url("/hold") + " cancelled");
  EXPECT_EQ(Http::InFlight(), 0u);
  server_.ReleaseHeld();
}

// Uses no fixture and so no engine reset of its own: the first check also needs earlier tests to
// have left nothing running.
TEST(HttpPump, AnIdlePumpHasNothingInFlight) {
  EXPECT_EQ(Http::InFlight(), 0u);
  Http::Pump();
  Http::Wait(1000);  // returns at once with nothing in flight
  EXPECT_EQ(Http::InFlight(), 0u);
}

}  // namespace
