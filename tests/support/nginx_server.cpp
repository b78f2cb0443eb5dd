/*
 * Runs nginx as a child process that serves a test's folder over loopback HTTP. The constructor
 * makes a working folder and tries up to five ports; for each, StartOn writes the configuration,
 * forks and waits until the port accepts a connection. pid_ is positive only while there is a
 * child to reap, so Stop can be called repeatedly. Logs and request counts are read from files in
 * the working folder, which stay readable after Stop until the destructor removes them.
 */
#include "tests/support/nginx_server.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";

// Binding to port 0 lets the kernel choose a port, and getsockname tells which. The socket is
// closed before nginx binds, so another process can take the port in between, which is why the
// constructor retries. A failure gives 0, which StartOn refuses.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int port = 0;
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

bool NginxServer::Available() { return access(kNginx, X_OK) == 0; }

NginxServer::NginxServer(fs::path root) : NginxServer(std::move(root), Options{}) {}

// Folders of servers whose test process died without its destructors (a sanitizer abort):
// "nginx_<pid>_<n>" with no process <pid> left.
static void RemoveStaleFolders() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("nginx_", 0) != 0) continue;
    const std::size_t end = name.find('_', 6);
    if (end == std::string::npos) continue;
    // For nginx_4321_0 the second underscore is at index 10, so the four characters from index 6
    // give 4321. Text that is not a number gives 0 and the folder is left alone.
    const int pid = std::atoi(name.substr(6, end - 6).c_str());
    // Signal 0 delivers nothing and only tests whether the process exists. Only ESRCH proves it
    // gone; EPERM means it runs under another user, so its folder stays.
    if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
    if (!fs::exists(entry.path() / "nginx.conf", ec)) continue;
    fs::remove_all(entry.path(), ec);
  }
}

NginxServer::NginxServer(fs::path root, Options options) : root_(fs::absolute(std::move(root))), options_(options) {
  static std::atomic<int> counter{0};
  if (counter == 0) RemoveStaleFolders();
  dir_ = fs::temp_directory_path() /
         ("nginx_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
  // Process ids get reused, and the stale sweep skips this process's own id, so a leftover folder
  // of the same name is emptied here.
  fs::remove_all(dir_);
  fs::create_directories(dir_ / "temp");
  fs::create_directories(root_);
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (StartOn(FreePort())) return;
  }
  // The log is read before its folder goes. The folder must be removed here, since a constructor
  // that throws gets no destructor call.
  const std::string log = ErrorLog();
  std::error_code ec;
  fs::remove_all(dir_, ec);
  throw std::runtime_error("nginx did not start: " + log);
}

NginxServer::~NginxServer() {
  Stop();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

bool NginxServer::StartOn(int port) {
  if (port <= 0) return false;
  const fs::path conf = dir_ / "nginx.conf";
  const std::string d = dir_.string();
  // The closing slash matters for the alias: /slow/a.bin maps to the root plus a.bin, and without
  // the slash the two names would run together.
  const std::string r = root_.string() + "/";
  const std::string upstream = (dir_ / "up.sock").string();
  std::error_code ec;
  // An earlier attempt may have left its socket file, and binding a Unix socket to an existing
  // path fails.
  fs::remove(upstream, ec);
  {
    // The inner block closes the stream, so the configuration is fully on disk before nginx reads
    // it.
    std::ofstream out(conf);
    out << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << d << "/nginx.pid;\n"
        << "error_log " << d << "/error.log info;\n"
        << "events { worker_connections 64; }\n"
        << "http {\n"
        << "  default_type application/octet-stream;\n"
        << "  access_log " << d << "/access.log;\n"
        << "  client_body_temp_path " << d << "/temp/body;\n"
        << "  proxy_temp_path " << d << "/temp/proxy;\n"
        << "  fastcgi_temp_path " << d << "/temp/fastcgi;\n"
        << "  uwsgi_temp_path " << d << "/temp/uwsgi;\n"
        << "  scgi_temp_path " << d << "/temp/scgi;\n"
        << "  sendfile off;\n"
        << "  server {\n"
        << "    listen 127.0.0.1:" << port << ";\n"
        << "    server_name localhost;\n"
        << "    location / { root " << r << "; }\n"
        << "    location /slow/ { alias " << r << "; limit_rate " << options_.slowBytesPerSecond << "; }\n"
        << "    location /broken/ {\n"
        << "      proxy_pass http://unix:" << upstream << ":/;\n"
        << "      proxy_buffering off;\n"
        << "      proxy_read_timeout 300ms;\n"
        << "    }\n"
        << "  }\n"
        // The upstream of /broken/: the body's head at once, then almost nothing, so the proxy's
        // read times out and it cuts the client's connection short.
        << "  server {\n"
        << "    listen unix:" << upstream << ";\n"
        << "    access_log off;\n"
        << "    location / { root " << r << "; limit_rate_after " << options_.brokenAfterBytes << "; limit_rate 1; }\n"
        << "  }\n"
        << "}\n";
  }
  // Everything the child needs is made before the fork: after it, only system calls.
  const std::string out = d + "/stderr.log";
  const std::string c = conf.string();
  const std::string e = d + "/error.log";
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The setting survives execl, so nginx is killed even if the test dies without running
    // destructors. Linux ties it to the thread that forked, so that thread must live as long as
    // the server is needed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Both output streams go to stderr.log, which ErrorLog appends, so messages printed outside
    // nginx's own error log still reach the exception text.
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    execl(kNginx, kNginx, "-p", d.c_str(), "-c", c.c_str(), "-e", e.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and stream buffers copied from
    // the test process, and the parent sees the exit through waitpid.
    _exit(127);
  }
  pid_ = pid;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {  // exited: most likely the port was taken
      // waitpid has already reaped the child, so its id may be given to another process; resetting
      // pid_ keeps Stop from signalling that one.
      pid_ = -1;
      return false;
    }
    if (Accepts(port)) {
      port_ = port;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Still running but not accepting after ten seconds: the child is ended so the next attempt
  // starts without it.
  Stop();
  return false;
}

void NginxServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  // Zero means the child is still running. After five seconds SIGKILL follows, and the blocking
  // waitpid then reaps it so no zombie remains.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
}

// Stop leaves port_ unchanged, so a test can still build the same URL to try an unreachable
// server.
std::string NginxServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::string NginxServer::AccessLog() const { return ReadText(dir_ / "access.log"); }
std::string NginxServer::ErrorLog() const { return ReadText(dir_ / "error.log") + ReadText(dir_ / "stderr.log"); }

int NginxServer::RequestCount(std::string_view prefix) const {
  std::istringstream in(AccessLog());
  std::string line;
  int n = 0;
  // The quote opens the request field of nginx's default log format, so a prefix of /slow/ matches
  // "GET /slow/a.bin but not a path that has /slow/ further in. Other methods, such as HEAD, are
  // not counted.
  const std::string needle = "\"GET " + std::string(prefix);
  while (std::getline(in, line))
    if (line.find(needle) != std::string::npos) ++n;
  return n;
}

}  // namespace testsupport

namespace testsupport {

int NginxServer::RequestCountReaching(std::string_view prefix, int atLeast, int timeoutMs) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int n = RequestCount(prefix);
  while (n < atLeast && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    n = RequestCount(prefix);
  }
  // After a timeout this is the last count seen, possibly below `atLeast`, so callers must compare
  // it themselves.
  return n;
}

}  // namespace testsupport
