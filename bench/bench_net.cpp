// The network pump and the whole request path, against a loopback server on 127.0.0.1:
//   - the pump per frame with nothing in flight, beside an empty stage callback;
//   - the pump per frame with ten requests in flight, beside curl_multi_perform on a plain multi
//     handle with the same ten transfers;
//   - one request from a script call to its script callback, beside a plain libcurl multi loop
//     making the same request (one easy handle per request, the connection kept by the multi).

#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <curl/curl.h>
#include <lua.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/lua/lua_state.h"
#include "engine/net/http.h"
#include "host/EventManager.h"
#include "host/GameRoot.h"
#include "net/NetworkManager.h"
#include "tests/engine/net/loopback_server.h"

namespace {

using engine::net::Http;

// The server is made on the first call and deliberately left undeleted, so no destructor runs at
// exit. All benchmarks here share it, so whatever one leaves held on it is still there for the
// next.
loopback::Server& TheServer() {
  static auto* server = new loopback::Server();
  return *server;
}

void BM_PumpIdle(benchmark::State& st) {
  Http::Reset();
  for (auto _ : st) Http::Pump();
}
BENCHMARK(BM_PumpIdle);

void BM_BaselineEmptyStageCallback(benchmark::State& st) {
  std::function<void()> stage = [] {};
  // Makes the compiler treat the function object as visible elsewhere, so the empty call in the
  // loop remains a real indirect call instead of folding away to nothing.
  benchmark::DoNotOptimize(stage);
  for (auto _ : st) stage();
}
BENCHMARK(BM_BaselineEmptyStageCallback);

void BM_PumpTenInFlight(benchmark::State& st) {
  Http::Reset();
  engine::net::HttpSession session;
  std::vector<engine::Task<engine::net::HttpResponse>> tasks;
  // The tasks stay in the vector until the function returns, so none is dropped while its request
  // is being measured.
  for (int i = 0; i < 10; ++i) tasks.push_back(session.Send({engine::net::HttpRequest::Method::Get, TheServer().Url("/hold"), {}, {}}));
  for (int i = 0; i < 50; ++i) Http::Pump();  // connected and waiting
  for (auto _ : st) Http::Pump();
  // Read before the reset below, so the report shows whether all ten were still waiting when the
  // timing ended.
  st.counters["in_flight"] = static_cast<double>(Http::InFlight());
  Http::Reset();
  // The next benchmark uses the same server and path, so the held requests are let go here and do
  // not carry over.
  TheServer().ReleaseHeld();
}
BENCHMARK(BM_PumpTenInFlight);

// libcurl takes any return value other than the byte count it passed in as a write error and ends
// the transfer. Without a callback it would write the body to standard output.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

void BM_BaselineCurlMultiTenInFlight(benchmark::State& st) {
  CURLM* multi = curl_multi_init();
  std::vector<CURL*> easies;
  const std::string url = TheServer().Url("/hold");
  for (int i = 0; i < 10; ++i) {
    CURL* e = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_multi_add_handle(multi, e);
    easies.push_back(e);
  }
  int running = 0;
  for (int i = 0; i < 50; ++i) curl_multi_perform(multi, &running);
  for (auto _ : st) {
    curl_multi_perform(multi, &running);
    int left = 0;
    // Empties the queue of finished transfers. This is inside the timed loop, so a frame of the
    // baseline pays for the completion check too.
    while (curl_multi_info_read(multi, &left) != nullptr) {
    }
  }
  st.counters["in_flight"] = running;
  TheServer().ReleaseHeld();
  // libcurl wants each easy handle taken off the multi before it is cleaned up, and the multi
  // itself cleaned up last.
  for (CURL* e : easies) {
    curl_multi_remove_handle(multi, e);
    curl_easy_cleanup(e);
  }
  curl_multi_cleanup(multi);
}
BENCHMARK(BM_BaselineCurlMultiTenInFlight);

// The chunk only defines a counter and two functions; APP is looked up when go runs. The counter
// is how the C++ loop learns that a reply has reached the script.
constexpr const char* kScript = R"(
  replies = 0
  function go(url) APP.HttpClent:GetContentAsync(url) end
  function callback_http_network_message_response(reply) replies = replies + 1 end
)";

void BM_RequestScriptToCallback(benchmark::State& st) {
  GameRoot::Start();
  GameRoot::ResetWorld();
  engine::Debug::SetSink(nullptr);
  engine::lua::LuaState state;
  state.OpenLibs();
  GameRoot::BindScripts(state);
  state.DoString(kScript, "bench");
  EventManager::SetScriptStateForTests(&state);
  // GetFunction can find the callback only because DoString has already run the chunk.
  EventManager::GetInstance()->AddLuaFunc("callback_http_network_message_response",
                                          state.GetFunction("callback_http_network_message_response"));
  NetworkManager::GetInstance()->CreateServer("Http");
  engine::lua::LuaFunction go = state.GetFunction("go");
  const std::string url = TheServer().Url("/echo/bench");
  lua_State* L = state.L();
  // Each read pops what it pushed. The loop below polls many times per request, and unbalanced
  // reads would pile up on the Lua stack.
  auto replies = [L] {
    lua_getglobal(L, "replies");
    const auto n = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return n;
  };
  int expected = 0;
  for (auto _ : st) {
    go.Call<void>(url);
    ++expected;
    // One request is in flight at a time: in the third iteration expected is 3 and the loop ends
    // once the script has counted 3 replies. Pumping comes before the check, so a reply delivered
    // by this pump ends the loop without another wait.
    while (true) {
      Http::Pump();
      if (replies() >= expected) break;
      Http::Wait(100);
    }
  }
  st.SetItemsProcessed(st.iterations());
  // The Lua state is a local of this function, so the manager's pointer to it is cleared before it
  // is destroyed on return.
  EventManager::SetScriptStateForTests(nullptr);
  EventManager::ResetForTests();
  GameRoot::ResetWorld();
}
// Much of a request is spent waiting, which CPU time would leave out. The option also adds
// "/real_time" to the reported name, which main has to spell out.
BENCHMARK(BM_RequestScriptToCallback)->UseRealTime();

void BM_BaselineCurlMultiRequest(benchmark::State& st) {
  CURLM* multi = curl_multi_init();
  const std::string url = TheServer().Url("/echo/bench");
  for (auto _ : st) {
    std::string body;
    CURL* e = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // The unary plus turns the lambda into a plain function pointer. curl_easy_setopt is variadic
    // and would not convert a closure object by itself.
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, +[](char* d, std::size_t s, std::size_t n, void* u) {
      static_cast<std::string*>(u)->append(d, s * n);
      return s * n;
    });
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_multi_add_handle(multi, e);
    bool done = false;
    while (!done) {
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &left))
        if (m->msg == CURLMSG_DONE) done = true;
      if (!done) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    // Only the easy handle ends here. The multi outlives the iterations and keeps the connection
    // in its cache for the next request.
    curl_multi_remove_handle(multi, e);
    curl_easy_cleanup(e);
    benchmark::DoNotOptimize(body);
  }
  st.SetItemsProcessed(st.iterations());
  curl_multi_cleanup(multi);
}
BENCHMARK(BM_BaselineCurlMultiRequest)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return bench::RunWithRatios(argc, argv,
                              {{"BM_PumpIdle", "BM_BaselineEmptyStageCallback"},
                               {"BM_PumpTenInFlight", "BM_BaselineCurlMultiTenInFlight"},
                               {"BM_RequestScriptToCallback/real_time", "BM_BaselineCurlMultiRequest/real_time"}});
}
