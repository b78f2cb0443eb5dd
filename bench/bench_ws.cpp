// WebSocket messages through loopback: the game's channel (WService/WChannel on the main-thread
// pump) beside a plain Beast client loop on the same echo server, at 1 KiB and 64 KiB, with
// allocations per message on the client thread; and the envelope's pack and verify per message.
// Both clients and the server send with TCP_NODELAY, so no figure waits for a delayed
// acknowledgement.
//
// Each client copies a 64 KiB message into Beast's masking buffer (the channel copies it into its
// queue first). The channel copies in pieces; the plain loop's single memcpy can take x86's
// `rep movsb`, which some processors run about 20 times slower when the destination lies a few
// bytes past the source within a 4 KiB page, as its text and Beast's buffer, allocated one after
// the other, often do. Run with GLIBC_TUNABLES=glibc.cpu.x86_rep_movsb_threshold=4000000 to
// compare the two without that slowdown in the baseline.

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/counting_new.h"
#include "bench/ratio_reporter.h"

#include "engine/core/log.h"
#include "engine/net/websocket.h"
#include "host/GameRoot.h"
#include "net/MD5Helper.h"
#include "net/NetworkManager.h"
#include "net/PackProto.h"
#include "net/WService.h"
#include "tests/engine/net/ws_server.h"


namespace {

using engine::net::WebSocket;

// Echoes each message with its kind from one reused buffer, recording nothing.
wsloop::Server& EchoServer() {
  static auto* server = [] {
    auto* s = new wsloop::Server();
    s->SetScript([](wsloop::Conn& conn) {
      boost::system::error_code ec;
      conn.Tcp().set_option(boost::asio::ip::tcp::no_delay(true), ec);
      conn.With([](auto& ws) {
        boost::beast::flat_buffer buffer;
        for (;;) {
          boost::system::error_code e;
          ws.read(buffer, e);
          if (e) return;
          ws.text(ws.got_text());
          ws.write(buffer.data(), e);
          if (e) return;
          buffer.consume(buffer.size());
        }
      });
    });
    return s;
  }();
  return *server;
}

void BM_ChannelEcho(benchmark::State& state) {
  GameRoot::Start();
  engine::Debug::SetSink([](const engine::LogEntry&) {});
  NetworkManager::GetInstance()->CreateServer("WebSocket");
  const std::string message(static_cast<std::size_t>(state.range(0)), 'm');
  auto channel = std::dynamic_pointer_cast<WChannel>(NetworkManager::GetInstance()->Service()->ConnectChannel(EchoServer().Url()));
  long received = 0;
  channel->AddReadCallback([&received](std::string_view) { ++received; });
  while (!channel->GetConnected()) WebSocket::Wait(5);
  auto roundTrip = [&] {
    const long want = received + 1;
    channel->Send(message);
    while (received < want) WebSocket::Wait(50);
  };
  for (int i = 0; i < 50; ++i) roundTrip();  // warm-up
  benchcount::Allocations() = 0;
  benchcount::Counting() = true;
  for (auto _ : state) roundTrip();
  benchcount::Counting() = false;
  state.counters["allocs/msg"] = benchmark::Counter(static_cast<double>(benchcount::Allocations()) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
  channel->Dispose();
  WebSocket::Reset();
}
BENCHMARK(BM_ChannelEcho)->Arg(1024)->Arg(64 * 1024 - 1)->UseRealTime();

// The baseline: Beast alone, synchronous, one reused buffer, the channel's socket options.
void BM_PlainBeastEcho(benchmark::State& state) {
  namespace asio = boost::asio;
  namespace websocket = boost::beast::websocket;
  asio::io_context io;
  websocket::stream<asio::ip::tcp::socket> ws(io);
  ws.next_layer().connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(EchoServer().port())));
  ws.next_layer().set_option(asio::ip::tcp::no_delay(true));
  ws.handshake("127.0.0.1", "/");
  ws.text(true);
  ws.auto_fragment(false);
  ws.write_buffer_bytes(64 << 10);  // as the channel's
  const std::string message(static_cast<std::size_t>(state.range(0)), 'm');
  boost::beast::flat_buffer buffer;
  auto roundTrip = [&] {
    ws.write(asio::buffer(message));
    buffer.consume(buffer.size());
    ws.read(buffer);
  };
  for (int i = 0; i < 50; ++i) roundTrip();
  benchcount::Allocations() = 0;
  benchcount::Counting() = true;
  for (auto _ : state) roundTrip();
  benchcount::Counting() = false;
  state.counters["allocs/msg"] = benchmark::Counter(static_cast<double>(benchcount::Allocations()) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
  boost::beast::error_code ec;
  ws.close(websocket::close_code::normal, ec);
}
BENCHMARK(BM_PlainBeastEcho)->Arg(1024)->Arg(64 * 1024 - 1)->UseRealTime();

void BM_EnvelopePack(benchmark::State& state) {
  const std::string body(static_cast<std::size_t>(state.range(0)), 'b');
  int n = 0;
  benchcount::Counting() = true;
  benchcount::Allocations() = 0;
  for (auto _ : state) benchmark::DoNotOptimize(PackProto::Pack(body, 1700000000, ++n, "session", "client-token"));
  benchcount::Counting() = false;
  state.counters["allocs/msg"] = benchmark::Counter(static_cast<double>(benchcount::Allocations()) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnvelopePack)->Arg(100)->Arg(4096)->Arg(60000);

void BM_EnvelopeVerify(benchmark::State& state) {
  const std::string body(static_cast<std::size_t>(state.range(0)), 'b');
  const std::string sign = MD5Helper::StringMD5(body + "1700000000" + "1" + "svr");
  const std::string text = R"({"tp":1700000000,"sign":")" + sign + R"(","proId":1,"body":")" + body + "\"}";
  benchcount::Counting() = true;
  benchcount::Allocations() = 0;
  for (auto _ : state) {
    const ResponseProtoStruct r = ResponseProtoStruct::FromJson(text);
    benchmark::DoNotOptimize(PackProto::UnPack(r, "svr"));
  }
  benchcount::Counting() = false;
  state.counters["allocs/msg"] = benchmark::Counter(static_cast<double>(benchcount::Allocations()) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnvelopeVerify)->Arg(100)->Arg(4096)->Arg(60000);

}  // namespace

int main(int argc, char** argv) {
  // The channel and the plain loop share the machine with whatever else runs on it: repeated
  // and interleaved at random, each figure and its baseline see the same load, and the ratios
  // are of medians. Flags given on the command line come later and win.
  std::vector<char*> args(argv, argv + argc);
  static char repetitions[] = "--benchmark_repetitions=5";
  static char interleaving[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, {repetitions, interleaving});
  int count = static_cast<int>(args.size());
  return bench::RunWithRatios(count, args.data(),
                              {{"BM_ChannelEcho/1024/real_time", "BM_PlainBeastEcho/1024/real_time"},
                               {"BM_ChannelEcho/65535/real_time", "BM_PlainBeastEcho/65535/real_time"}});
}
