/*
 * The constructor binds and listens before it starts the thread, so the port and URL are valid as
 * soon as a Server exists. The thread accepts one connection at a time, does the TLS and WebSocket
 * handshakes, wraps the stream in a Conn and runs the script to its end before it accepts the
 * next. Conn records into the Server's own record under the Server's mutex, and tests read a copy
 * of it. The destructor raises the stop flag, shuts down the current socket and joins.
 */
#pragma once
// An in-process WebSocket server (Boost.Beast) on a free port of 127.0.0.1, ws or wss, for the
// network tests and benchmarks. It runs on a thread of its own; each accepted connection runs
// the test's script (echo by default), which reads messages (recorded with their kind, end of
// message flag and payload, and the peer's close code and reason) and sends texts, fragmented
// messages, binary messages, closes, or stalls and aborts the TCP connection.

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "tests/engine/net/loopback_server.h"

namespace wsloop {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

struct Frame {
  bool text = true;
  bool fin = true;
  std::string payload;
};

// Gathers over the whole life of the Server: frames of successive connections follow each other,
// and a later close overwrites an earlier one.
struct Recorded {
  std::vector<Frame> frames;
  int closeCode = -1;  // -1: no close received
  std::string closeReason;
  int connections = 0;
};

class Conn {
public:
  using Plain = websocket::stream<tcp::socket>;
  using Tls = websocket::stream<beast::ssl_stream<tcp::socket>>;

  // Exactly one of the two streams is expected to be set; With uses the TLS one if present and
  // dereferences the plain one otherwise.
  Conn(std::unique_ptr<Plain> p, std::unique_ptr<Tls> t, std::mutex& m, Recorded& r)
      : plain_(std::move(p)), tls_(std::move(t)), mutex_(m), rec_(r) {
    With([](auto& s) {
      // 64 MiB; a longer message makes the read fail, and Read then returns false.
      s.read_message_max(64u << 20);
      // Keeps each whole write in a single frame, so that only SendFragmented splits a message.
      s.auto_fragment(false);
    });
  }

  template <class F>
  void With(F&& f) {
    if (tls_) f(*tls_);
    else f(*plain_);
  }
  tcp::socket& Tcp() {
    if (tls_) return beast::get_lowest_layer(*tls_);
    return beast::get_lowest_layer(*plain_);
  }

  // One whole message (recorded); false at the peer's close (recorded) or an error.
  bool Read(std::string* out = nullptr) {
    beast::flat_buffer buffer;
    beast::error_code ec;
    bool text = true;
    With([&](auto& s) {
      // Blocks without holding the mutex; otherwise Snapshot and the destructor would wait for the
      // peer's next message.
      s.read(buffer, ec);
      text = s.got_text();
    });
    if (ec == websocket::error::closed) {
      std::lock_guard<std::mutex> lock(mutex_);
      With([&](auto& s) {
        rec_.closeCode = s.reason().code;
        rec_.closeReason = std::string(s.reason().reason.data(), s.reason().reason.size());
      });
      return false;
    }
    // Other errors leave the record alone, so a dropped connection keeps closeCode at -1 if no
    // close came before.
    if (ec) return false;
    std::string payload = beast::buffers_to_string(buffer.data());
    if (out != nullptr) *out = payload;
    std::lock_guard<std::mutex> lock(mutex_);
    rec_.frames.push_back(Frame{text, true, std::move(payload)});
    return true;
  }
  void SendText(const std::string& text) {
    beast::error_code ec;
    With([&](auto& s) {
      s.text(true);
      s.write(asio::buffer(text), ec);
    });
  }
  void SendBinary(const std::string& bytes) {
    beast::error_code ec;
    With([&](auto& s) {
      s.binary(true);
      s.write(asio::buffer(bytes), ec);
      // The message kind stays set on the stream, so it goes back to text here.
      s.text(true);
    });
  }
  // One text message in two frames.
  void SendFragmented(const std::string& first, const std::string& second) {
    beast::error_code ec;
    With([&](auto& s) {
      s.text(true);
      // The first frame has its end flag clear and the second has it set: "ab" and "cd" reach the
      // peer as one message "abcd".
      s.write_some(false, asio::buffer(first), ec);
      s.write_some(true, asio::buffer(second), ec);
    });
  }
  void Close(int code, const std::string& reason) {
    beast::error_code ec;
    // Sends the close frame and waits for the peer's; that answer is not recorded, as only Read
    // fills in the close code.
    With([&](auto& s) { s.close(websocket::close_reason(static_cast<websocket::close_code>(code), reason), ec); });
  }
  // Reads until the peer closes or the connection ends.
  void Drain() {
    while (Read()) {
    }
  }
  // Resets the TCP connection (no close frame).
  void Abort() {
    beast::error_code ec;
    // A linger time of zero turns the close below into a reset instead of an orderly end, so it
    // has to be set first.
    Tcp().set_option(asio::socket_base::linger(true, 0), ec);
    Tcp().close(ec);
  }

private:
  std::unique_ptr<Plain> plain_;
  std::unique_ptr<Tls> tls_;
  std::mutex& mutex_;
  Recorded& rec_;
};

class Server {
public:
  using Script = std::function<void(Conn&)>;
  enum class Cert { None, Good, SelfSigned, LocalhostOnly };

  explicit Server(Cert cert = Cert::None, const loopback::Certs* certs = nullptr) : acceptor_(io_) {
    if (cert != Cert::None) {
      ssl_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
      // certs must be given for every kind but None; all three certificates are loaded with the
      // same private key.
      const auto& file = cert == Cert::Good ? certs->goodCert : cert == Cert::SelfSigned ? certs->selfSignedCert : certs->localhostOnlyCert;
      ssl_->use_certificate_chain_file(file.string());
      ssl_->use_private_key_file(certs->key.string(), asio::ssl::context::pem);
    }
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(ep.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen();
    // Lets Run look at stop_ between attempts; a blocking accept would hold up the join when no
    // client comes.
    acceptor_.non_blocking(true);
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { Run(); });
  }
  ~Server() {
    stop_ = true;
    {
      // Wakes a script blocked in a read.
      std::lock_guard<std::mutex> lock(mutex_);
      if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    }
    // Waits for the script to return, so a script that waits on something other than its socket
    // must end by itself.
    thread_.join();
  }

  std::string Url(const std::string& path = "/") const {
    return std::string(ssl_ ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  int port() const { return port_; }

  void SetScript(Script s) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = std::move(s);
  }
  Recorded Snapshot() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rec_;
  }
  // True once the current connection's script ended.
  bool Idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !busy_;
  }

private:
  void Run() {
    while (!stop_) {
      beast::error_code ec;
      tcp::socket socket(io_);
      acceptor_.accept(socket, ec);
      if (ec) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      socket.non_blocking(false);
      Script script;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        fd_ = socket.native_handle();
        // The destructor sets stop_ before it takes the mutex. If it got the lock first, it found
        // fd_ at -1 and woke nothing, so this check does it; if it comes later, it finds fd_ set.
        if (stop_) ::shutdown(fd_, SHUT_RDWR);
        // Copied so that the script runs without the lock; a SetScript during a connection takes
        // effect from the next one.
        script = script_;
        busy_ = true;
        ++rec_.connections;
      }
      Serve(std::move(socket), script);
      std::lock_guard<std::mutex> lock(mutex_);
      busy_ = false;
      fd_ = -1;
    }
  }

  void Serve(tcp::socket socket, const Script& script) {
    beast::error_code ec;
    std::unique_ptr<Conn> conn;
    if (ssl_) {
      auto tls = std::make_unique<Conn::Tls>(std::move(socket), *ssl_);
      // A client that refuses the certificate ends here: the connection is counted but no script
      // runs.
      tls->next_layer().handshake(asio::ssl::stream_base::server, ec);
      if (ec) return;
      tls->accept(ec);
      if (ec) return;
      conn = std::make_unique<Conn>(nullptr, std::move(tls), mutex_, rec_);
    } else {
      auto plain = std::make_unique<Conn::Plain>(std::move(socket));
      plain->accept(ec);
      if (ec) return;
      conn = std::make_unique<Conn>(std::move(plain), nullptr, mutex_, rec_);
    }
    if (script) script(*conn);
    else conn->Drain();
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::unique_ptr<asio::ssl::context> ssl_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  Script script_;
  Recorded rec_;
  bool busy_ = false;
  int fd_ = -1;
  std::thread thread_;
};

}  // namespace wsloop
