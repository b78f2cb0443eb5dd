#pragma once
// A real HTTP server for the update tests: Debian's nginx, started on a free port of 127.0.0.1
// as a child process of the test ("daemon off", one process), with a configuration written into
// a temporary folder of its own (configuration, pid, logs and temp paths all inside it). It
// serves the files of a folder the test fills:
//   /<path>          the file as it is
//   /slow/<path>     the same file, sent at `slowBytesPerSecond`
//   /broken/<path>   the same file: headers and the first `brokenAfterBytes` bytes, then the
//                    connection is closed before the body is whole
// The server stops in the destructor (also when the test failed), and dies with the test
// process if that one is killed.

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace testsupport {

class NginxServer {
public:
  struct Options {
    int slowBytesPerSecond = 64 * 1024;
    int brokenAfterBytes = 1024;
  };

  // Whether nginx is installed (tests skip without it).
  static bool Available();

  // Serves `root`; throws std::runtime_error when the server does not come up.
  explicit NginxServer(std::filesystem::path root);
  NginxServer(std::filesystem::path root, Options options);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  int port() const { return port_; }
  const std::filesystem::path& root() const { return root_; }
  // "http://127.0.0.1:<port>" + path.
  std::string Url(std::string_view path = "") const;
  // Requests the server has logged whose path starts with `prefix` (one access-log line each,
  // written when the reply ended).
  int RequestCount(std::string_view prefix = "/") const;
  // RequestCount once it reaches `atLeast` or `timeoutMs` passed (nginx logs a request just
  // after its last byte went out, so a client may see the reply before the line is there).
  int RequestCountReaching(std::string_view prefix, int atLeast, int timeoutMs = 2000) const;
  std::string AccessLog() const;
  std::string ErrorLog() const;
  // Stops the server now (the destructor then does nothing); also what a test calls to make the
  // server unreachable.
  void Stop();

private:
  bool StartOn(int port);

  std::filesystem::path root_;
  std::filesystem::path dir_;
  Options options_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace testsupport
