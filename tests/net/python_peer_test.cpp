// The channel against a WebSocket peer written elsewhere: python3-websockets as an echo server
// on a free loopback port, started by the test.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/net/websocket.h"
#include "net/NetworkManager.h"
#include "net/WService.h"
#include "tests/support/game_world.h"

namespace {

// Port 0 lets the system choose a free port, which the script prints as its only line. The flush
// matters because output to a pipe is buffered and Start waits for that line. max_size=None lifts
// the library's own limit on message size.
constexpr const char* kEcho =
    "import asyncio, sys, websockets\n"
    "async def echo(ws):\n"
    "    async for m in ws:\n"
    "        await ws.send(m)\n"
    "async def main():\n"
    "    async with websockets.serve(echo, '127.0.0.1', 0, max_size=None) as s:\n"
    "        print(s.sockets[0].getsockname()[1], flush=True)\n"
    "        await asyncio.Future()\n"
    "asyncio.run(main())\n";

// Returns the first interpreter that can import websockets, not merely the first that exists;
// empty if neither can.
std::string Interpreter() {
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    const std::string probe = std::string(python) + " -c 'import websockets' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return {};
}

class PythonPeer : public testsupport::WorldTest {
protected:
  void TearDown() override {
    engine::net::WebSocket::Reset();
    // A pid of -1, the initial value and also what a failed fork returns, must not reach kill,
    // where it would address every process the user may signal. waitpid then reaps the child.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    WorldTest::TearDown();
  }
  // Starts the echo server; its port, or 0.
  int Start(const std::string& python) {
    int out[2];
    if (pipe(out) != 0) return 0;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      execlp(python.c_str(), python.c_str(), "-c", kEcho, static_cast<char*>(nullptr));
      // Reached only if exec failed; it ends the child at once, without running the test program's
      // exit handlers.
      _exit(127);
    }
    // With the parent's copy of the write end closed, a child that dies before printing gives end
    // of file, and the read below returns instead of blocking.
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    int port = 0;
    if (f == nullptr || std::fscanf(f, "%d", &port) != 1) port = 0;
    if (f != nullptr) std::fclose(f);
    return port;
  }
  pid_t pid_ = -1;
};

TEST_F(PythonPeer, EchoesTextsAndTheLargestMessage) {
  const std::string python = Interpreter();
  if (python.empty()) GTEST_SKIP() << "python3 with the websockets module is not installed (tools/setup.sh installs python3-websockets)";
  const int port = Start(python);
  ASSERT_GT(port, 0);
  NetworkManager::GetInstance()->CreateServer("WebSocket");
  auto channel = std::dynamic_pointer_cast<WChannel>(
      NetworkManager::GetInstance()->Service()->ConnectChannel("ws://127.0.0.1:" + std::to_string(port) + "/"));
  std::vector<std::string> got;
  channel->AddReadCallback([&](std::string_view m) { got.emplace_back(m); });
  std::vector<int> errors;
  channel->AddErrorCallback([&](AChannel&, int code) { errors.push_back(code); });
  // Sent without waiting for the connection to open, so the channel has to hold early messages and
  // keep their order.
  channel->Send("hello");
  channel->Send("привет");
  // 65535 bytes is the most that a WebSocket frame's 16-bit length field can state.
  channel->Send(std::string(65535, 'z'));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Stops at three echoes, the first error or ten seconds, whichever comes first.
  while (got.size() < 3 && errors.empty() && std::chrono::steady_clock::now() < end) {
    engine::net::WebSocket::Pump();
    engine::net::WebSocket::Wait(5);
  }
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "hello");
  EXPECT_EQ(got[1], "привет");
  EXPECT_EQ(got[2], std::string(65535, 'z'));
  EXPECT_TRUE(errors.empty());
  // Ends the channel while the vectors its callbacks refer to still exist.
  channel->Dispose();
}

}  // namespace
