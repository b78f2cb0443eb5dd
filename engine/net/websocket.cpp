/*
 * Runs WebSocket clients on one Asio context shared by the whole process, whose handlers run only
 * while WebSocket::Pump, Wait or Reset drives it. Connecting parses the address, then chains name
 * lookup, TCP connect, a TLS handshake for wss and the WebSocket handshake; reads, writes and the
 * close then use the same stream. A WebSocket owns its connection state by shared pointer and each
 * pending operation holds another, so the state outlives its owner until those handlers have run.
 * There is one handler slot per kind of operation, so a second read or write must wait for the
 * first to complete.
 */
#include "engine/net/websocket.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "engine/core/log.h"
#include "engine/net/http.h"

namespace engine::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// One deadline for the TCP connect and the TLS handshake together: a connect that takes 10 s
// leaves TLS 20 s. The name lookup before it is not covered.
constexpr auto kConnectTimeout = std::chrono::seconds(30);
// Far above any bound an owner applies, so the owner's check decides, not the library's.
constexpr std::size_t kLibraryMessageMax = 64u << 20;
// A client masks what it sends in a buffer of this size: one write per message whose frame fits
// in 64 KiB (Asio writes at most that much at a time).
constexpr std::size_t kWriteBufferBytes = 64u << 10;

// Never deleted, so no stream or resolver still alive at process exit can outlive its context. The
// hint 1 tells Asio that a single thread runs it.
asio::io_context& Io() {
  static auto* io = new asio::io_context(1);
  return *io;
}

// Weak entries, so being listed does not keep a connection alive. Expired ones stay until the next
// Connect or Reset removes them.
std::vector<std::weak_ptr<detail::WsImpl>>& LiveList() {
  static auto* list = new std::vector<std::weak_ptr<detail::WsImpl>>();
  return *list;
}

// Expects an IPv6 address without its brackets, as Parse stores it.
bool IsIpLiteral(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

// The lambda takes unsigned char because std::tolower is undefined for negative values other than
// EOF.
std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::optional<WsAddress> WsAddress::Parse(std::string_view url, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<WsAddress> {
    if (error != nullptr) *error = why;
    return std::nullopt;
  };
  for (unsigned char c : url)
    if (c <= 0x20 || c >= 0x7f) return fail("the address holds spaces, control or non-ASCII characters");
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return fail("not an absolute address");
  const std::string scheme = Lower(url.substr(0, sep));
  WsAddress a;
  if (scheme == "ws") a.secure = false;
  else if (scheme == "wss") a.secure = true;
  else return fail("the scheme is not ws or wss");
  std::string_view rest = url.substr(sep + 3);
  // A query or fragment may follow the host with no slash between, so all three characters end the
  // authority. With none of them, end is npos and the authority is the whole rest.
  const std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  if (authority.find('@') != std::string_view::npos) return fail("user names are not accepted in the address");
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    // The brackets keep the colons of an IPv6 address apart from the one before the port:
    // "[::1]:8080" gives host "::1" and port "8080".
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return fail("unclosed [ in the host");
    a.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail("bad port");
      port = after.substr(1);
    }
  } else {
    // Without a colon, substr(0, npos) takes the whole authority as the host. "host:" leaves the
    // port empty, which selects the default below.
    const std::size_t colon = authority.rfind(':');
    a.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (a.host.empty()) return fail("the address has no host");
  if (!port.empty()) {
    // At most five digits, so std::stoi cannot overflow; 99999 still converts and is then refused
    // by the range check.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return fail("bad port");
    const int n = std::stoi(std::string(port));
    if (n < 1 || n > 65535) return fail("bad port");
    // Written back from the number, which drops leading zeros.
    a.port = std::to_string(n);
  } else {
    a.port = a.secure ? "443" : "80";
  }
  // A fragment is not part of what a client requests, so it is cut before the target is built;
  // "#f" alone becomes "/".
  const std::size_t hash = tail.find('#');
  if (hash != std::string_view::npos) tail = tail.substr(0, hash);
  if (tail.empty()) a.target = "/";
  else if (tail.front() == '?') a.target = "/" + std::string(tail);
  else a.target = std::string(tail);
  return a;
}

namespace {

// The library's memcpy, called through a pointer: the compiler can neither inline a piece (as
// `rep movs`, which it picks for copies it knows to be short) nor merge the pieces into one.
void* (*const volatile gCopyPiece)(void*, const void*, std::size_t) = [](void* to, const void* from, std::size_t n) {
  return std::memcpy(to, from, n);
};

}  // namespace

// Makes storage equal to text, touching its size only when the lengths differ, so a string reused
// for texts of one length is not reallocated. The text must not point into storage, as the resize
// may move it. With pieces of P bytes, 2P + 10 bytes are copied as P, P and 10.
void CopyText(std::string& storage, std::string_view text) {
  if (storage.size() != text.size()) storage.resize(text.size());
  char* to = storage.data();
  for (std::size_t at = 0; at < text.size(); at += kTextPieceBytes)
    gCopyPiece(to + at, text.data() + at, std::min(kTextPieceBytes, text.size() - at));
}

namespace detail {

// A text as a sequence of buffers of kTextPieceBytes (the last one shorter), so that the
// library's copy into its masking buffer goes piece by piece too.
class TextPieces {
public:
  // Makes each buffer on the fly from an offset, so walking the pieces allocates nothing.
  class const_iterator {
  public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = asio::const_buffer;
    using difference_type = std::ptrdiff_t;
    using pointer = const asio::const_buffer*;
    using reference = asio::const_buffer;

    const_iterator() = default;
    const_iterator(const char* data, std::size_t size, std::size_t at) : data_(data), size_(size), at_(at) {}
    // Not valid at the end position: at_ may lie beyond size_ there, and the unsigned subtraction
    // would wrap.
    asio::const_buffer operator*() const { return {data_ + at_, std::min(kTextPieceBytes, size_ - at_)}; }
    const_iterator& operator++() {
      at_ += kTextPieceBytes;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    const_iterator& operator--() {
      at_ -= kTextPieceBytes;
      return *this;
    }
    const_iterator operator--(int) {
      const_iterator before = *this;
      --*this;
      return before;
    }
    // Equality needs the exact offset, which is why end() must be a position that repeated steps
    // from 0 really reach.
    bool operator==(const const_iterator& other) const { return at_ == other.at_ && data_ == other.data_; }
    bool operator!=(const const_iterator& other) const { return !(*this == other); }

  private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t at_ = 0;  // a multiple of kTextPieceBytes; the end is the first one >= size_
  };
  using value_type = asio::const_buffer;

  // Borrows the text, which must stay unchanged in place until the write using it has completed.
  explicit TextPieces(std::string_view text) : data_(text.data()), size_(text.size()) {}
  const_iterator begin() const { return {data_, size_, 0}; }
  // Rounds the size up to a whole number of pieces. If a piece were 4 bytes, a text of 10 would
  // end at 13 / 4 * 4 = 12 after pieces at 0, 4 and 8; an empty text ends at 0, equal to begin().
  const_iterator end() const { return {data_, size_, (size_ + kTextPieceBytes - 1) / kTextPieceBytes * kTextPieceBytes}; }

private:
  const char* data_;
  std::size_t size_;
};

// Reusable blocks for the state of one connection's asynchronous operations (Asio's operation
// objects and Beast's composed operations), so that steady reading and writing allocates
// nothing. Main thread only, like the connection. A request that finds no free block goes to
// the heap.
class HandlerMemory {
public:
  HandlerMemory() = default;
  HandlerMemory(const HandlerMemory&) = delete;
  HandlerMemory& operator=(const HandlerMemory&) = delete;
  // Frees the blocks whether busy or not, so no operation may still be using one.
  ~HandlerMemory() {
    for (Block& b : blocks_) ::operator delete(b.data);
  }

  // Looks first for a free block that is large enough, then replaces the first free one with a
  // block of the requested size. A free 200-byte block asked for 300 bytes is swapped for one of
  // 300, which later serves smaller requests too, so the blocks grow to fit the steady load.
  void* Allocate(std::size_t size) {
    for (Block& b : blocks_)
      if (!b.busy && b.data != nullptr && b.size >= size) return Take(b);
    for (Block& b : blocks_) {
      if (b.busy) continue;
      ::operator delete(b.data);
      // Cleared before the new allocation: if that throws, the block is merely empty and the
      // destructor does not free the old memory twice.
      b.data = nullptr;
      b.size = 0;
      b.data = ::operator new(size);
      b.size = size;
      return Take(b);
    }
    return ::operator new(size);
  }
  // Finds the owner by address. A pointer that matches no block came from the heap fallback in
  // Allocate and goes back there.
  void Deallocate(void* p) noexcept {
    for (Block& b : blocks_) {
      if (b.data == p) {
        b.busy = false;
        return;
      }
    }
    ::operator delete(p);
  }

private:
  // Null data marks a block not filled yet: the first pass of Allocate skips it, the second fills
  // it.
  struct Block {
    void* data = nullptr;
    std::size_t size = 0;
    bool busy = false;
  };
  static void* Take(Block& b) {
    b.busy = true;
    return b.data;
  }
  // A read, a write, a close or a handshake and their completions in flight at once.
  std::array<Block, 6> blocks_{};
};

// The allocator handed to Asio and Beast, which rebind it to their own operation types. Rebound
// copies keep the same HandlerMemory pointer, and equality compares it, so memory taken through
// one copy can be returned through another.
template <class T>
class HandlerAllocator {
public:
  using value_type = T;
  explicit HandlerAllocator(HandlerMemory* memory) noexcept : memory_(memory) {}
  template <class U>
  HandlerAllocator(const HandlerAllocator<U>& other) noexcept : memory_(other.memory()) {}

  T* allocate(std::size_t n) {
    // The blocks come from plain operator new, which guarantees no more than this alignment.
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned operation state");
    return static_cast<T*>(memory_->Allocate(sizeof(T) * n));
  }
  void deallocate(T* p, std::size_t) noexcept { memory_->Deallocate(p); }
  HandlerMemory* memory() const noexcept { return memory_; }

  template <class U>
  bool operator==(const HandlerAllocator<U>& other) const noexcept { return memory_ == other.memory(); }
  template <class U>
  bool operator!=(const HandlerAllocator<U>& other) const noexcept { return memory_ != other.memory(); }

private:
  HandlerMemory* memory_;
};

// A completion handler whose operations take their memory from the connection's blocks. The
// handler holds the connection (and so its HandlerMemory) until it has run.
template <class F>
class MemoryHandler {
public:
  using allocator_type = HandlerAllocator<void>;
  MemoryHandler(HandlerMemory* memory, F f) : memory_(memory), f_(std::move(f)) {}
  // Asio and Beast find the allocator through allocator_type and this method; without them the
  // operations would use the default allocator.
  allocator_type get_allocator() const noexcept { return allocator_type(memory_); }
  template <class... Args>
  void operator()(Args&&... args) {
    f_(std::forward<Args>(args)...);
  }

private:
  HandlerMemory* memory_;
  F f_;
};

// State of one connection, holding either a plain or a TLS stream. It must be owned by a
// shared_ptr, since the operations call shared_from_this to keep it alive. The flags go from
// connecting to open, and open is cleared by a failure, a close or an abort.
class WsImpl : public std::enable_shared_from_this<WsImpl> {
public:
  // The io_context's own executor (not the type-erased one): completions run directly, with
  // no wrapper allocated around each.
  using Executor = asio::io_context::executor_type;
  using Stream = beast::basic_stream<tcp, Executor>;
  using Plain = websocket::stream<Stream>;
  using Tls = websocket::stream<beast::ssl_stream<Stream>>;

  // Exactly one of tls and plain is created, and the other methods choose by testing tls. A
  // certificate store that fails to load is only logged here; peer verification stays on, so the
  // handshake decides whether the connection goes ahead.
  explicit WsImpl(const WsAddress& a) : address(a), resolver(Io()) {
    if (a.secure) {
      sslContext = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
      sslContext->set_verify_mode(asio::ssl::verify_peer);
      boost::system::error_code ec;
      const std::string& ca = Http::TestCaFile();
      if (!ca.empty()) sslContext->load_verify_file(ca, ec);
      else sslContext->set_default_verify_paths(ec);
      if (ec) Debug::LogError("WebSocket: certificate store: " + ec.message());
      tls = std::make_unique<Tls>(Io().get_executor(), *sslContext);
    } else {
      plain = std::make_unique<Plain>(Io().get_executor());
    }
  }

  // Calls f with whichever stream exists. Both branches are compiled, so f has to accept either
  // type, hence the generic lambdas at the call sites.
  template <class F>
  void With(F&& f) {
    if (tls) f(*tls);
    else f(*plain);
  }
  // The handler keeps only a raw pointer to memory, so f must itself capture the shared pointer to
  // this connection.
  template <class F>
  MemoryHandler<F> Bind(F f) {
    return MemoryHandler<F>(&memory, std::move(f));
  }
  // The TCP stream beneath the WebSocket and TLS layers, where the deadline and the socket are
  // reached.
  Stream& Lowest() {
    if (tls) return beast::get_lowest_layer(*tls);
    return beast::get_lowest_layer(*plain);
  }

  // Returns at once. The outcome reaches done from a later step of the chain, with an empty string
  // for success and the reason otherwise.
  void Connect(WebSocket::DoneHandler done) {
    connectDone = std::move(done);
    connecting = true;
    auto self = shared_from_this();
    resolver.async_resolve(address.host, address.port,
                           [self](const boost::system::error_code& ec, tcp::resolver::results_type results) {
                             if (ec) return self->ConnectFailed("cannot resolve " + self->address.host + ": " + ec.message());
                             // Abort may come after the lookup has finished but before this
                             // handler runs. Cancelling the resolver no longer has an effect then,
                             // so the flag stops a new socket from being opened.
                             if (self->aborted) return self->ConnectFailed("aborted");
                             self->Lowest().expires_after(kConnectTimeout);
                             self->Lowest().async_connect(results, [self](const boost::system::error_code& e, const tcp::endpoint&) {
                               if (e) return self->ConnectFailed("cannot connect to " + self->address.host + ":" + self->address.port + ": " + e.message());
                               // Small messages go out at once instead of waiting for the
                               // peer's delayed acknowledgement.
                               boost::system::error_code ignored;
                               self->Lowest().socket().set_option(tcp::no_delay(true), ignored);
                               if (self->tls) self->TlsHandshake();
                               else self->WsHandshake();
                             });
                           });
  }

  // Sets the name the certificate must match before the handshake starts. An IP literal is checked
  // against the certificate's IP addresses and sends no server name, because that TLS extension
  // carries DNS names only.
  void TlsHandshake() {
    SSL* ssl = tls->next_layer().native_handle();
    const bool ip = IsIpLiteral(address.host);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // Refuses wildcards that cover only part of a label, such as "w*.example.com"; "*.example.com"
    // still matches.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    int ok = ip ? X509_VERIFY_PARAM_set1_ip_asc(param, address.host.c_str())
                : X509_VERIFY_PARAM_set1_host(param, address.host.c_str(), address.host.size());
    if (ok == 1 && !ip)
      ok = static_cast<int>(SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(address.host.c_str())));
    // Going on without the expected name would let a valid certificate for some other host pass.
    if (ok != 1) return ConnectFailed("cannot set the TLS host name " + address.host);
    tls->next_layer().set_verify_mode(asio::ssl::verify_peer);
    auto self = shared_from_this();
    tls->next_layer().async_handshake(asio::ssl::stream_base::client, [self](const boost::system::error_code& ec) {
      if (ec) return self->ConnectFailed("TLS handshake with " + self->address.host + " failed: " + ec.message());
      self->WsHandshake();
    });
  }

  void WsHandshake() {
    // Clears the connect deadline, which would otherwise cut the open connection later. From here
    // the WebSocket layer's own timeouts apply, and Beast wants the lower layer's timer off when
    // they are used.
    Lowest().expires_never();
    auto self = shared_from_this();
    // An IPv6 host needs its brackets back: "::1" with port "8080" becomes "[::1]:8080". The port
    // is written even when it is the scheme's default.
    const std::string hostHeader = address.host.find(':') != std::string::npos ? "[" + address.host + "]:" + address.port
                                                                               : address.host + ":" + address.port;
    With([&](auto& s) {
      // The suggested client settings limit the handshake and the closing handshake but set no
      // idle limit, so a quiet connection stays open.
      s.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
      s.read_message_max(kLibraryMessageMax);
      // Sends each message as a single frame instead of splitting it at the write buffer's size.
      s.auto_fragment(false);
      s.write_buffer_bytes(kWriteBufferBytes);
      s.async_handshake(hostHeader, address.target, [self](const boost::system::error_code& ec) {
        if (ec) return self->ConnectFailed("WebSocket handshake with " + self->address.host + " failed: " + ec.message());
        // The flags change before the handler runs, so it already sees an open connection and may
        // start reading or writing.
        self->connecting = false;
        self->open = true;
        auto h = std::move(self->connectDone);
        if (h) h(std::string());
      });
    });
  }

  // Common end of each failed connecting step. The socket is closed before the handler hears of
  // it.
  void ConnectFailed(const std::string& why) {
    connecting = false;
    open = false;
    boost::system::error_code ignored;
    Lowest().socket().close(ignored);
    auto h = std::move(connectDone);
    // An empty string means success to the handler, so an empty reason is replaced.
    if (h) h(why.empty() ? std::string("connect failed") : why);
  }

  // Reads at most room bytes of a message, which may therefore arrive over several calls. The
  // buffer has to stay valid until done runs.
  void ReadSome(unsigned char* buffer, std::size_t room, WebSocket::ReadHandler done) {
    readDone = std::move(done);
    auto self = shared_from_this();
    With([&](auto& s) {
      s.async_read_some(asio::buffer(buffer, room), Bind([self](const boost::system::error_code& ec, std::size_t n) {
        // One result object is reused, so each field is reset here; the next completed read
        // overwrites it.
        WsReadResult& r = self->lastRead;
        r.bytes = n;
        r.messageDone = false;
        r.kind = WsKind::Text;
        r.closeCode = 0;
        r.closeReason.clear();
        std::string error;
        // Our own closing handshake ends a pending read too: its answer is the peer's close.
        if (ec == websocket::error::closed || (ec && self->closeStarted)) {
          self->open = false;
          r.kind = WsKind::Close;
          r.messageDone = true;
          self->With([&](auto& st) {
            // The code and reason come from the peer's close frame. They stay at none (0) and
            // empty if no such frame arrived, for example when the link dropped during our own
            // close.
            r.closeCode = static_cast<int>(st.reason().code);
            r.closeReason.assign(st.reason().reason.data(), st.reason().reason.size());
          });
        } else if (ec) {
          self->open = false;
          error = "WebSocket receive failed: " + ec.message();
        } else {
          self->With([&](auto& st) {
            // False means that more of the same message follows in later reads.
            r.messageDone = st.is_message_done();
            r.kind = st.got_text() ? WsKind::Text : WsKind::Binary;
          });
        }
        auto h = std::move(self->readDone);
        if (h) h(error, r);
      }));
    });
  }

  // The text moves into a member because the asynchronous write only borrows it. Another write
  // before the completion would replace the bytes being sent.
  void WriteText(std::string text, WebSocket::DoneHandler done) {
    writing = std::move(text);
    writeDone = std::move(done);
    writeBusy = true;
    auto self = shared_from_this();
    With([&](auto& s) {
      s.text(true);
      s.async_write(TextPieces(writing), Bind([self](const boost::system::error_code& ec, std::size_t) {
        self->writeBusy = false;
        if (ec) self->open = false;
        auto h = std::move(self->writeDone);
        if (h) h(ec ? "WebSocket send failed: " + ec.message() : std::string());
        // A close requested during the write starts now, after the write's handler has run. It
        // starts even if the write failed, so the close handler still gets its answer.
        if (self->closePending) {
          self->closePending = false;
          self->StartClose();
        }
      }));
    });
  }

  // Holds the close back while a write is in flight, so that the message is finished before the
  // close frame is sent.
  void Close(int code, std::string reason, WebSocket::DoneHandler done) {
    closeCode = code;
    closeReason = std::move(reason);
    closeDone = std::move(done);
    if (writeBusy) closePending = true;
    else StartClose();
  }

  void StartClose() {
    // Set before the operation starts, so a pending read that ends because of it is reported as a
    // close and not as an error.
    closeStarted = true;
    auto self = shared_from_this();
    // A close frame carries at most 125 bytes, two of them the code, which leaves 123 for the
    // reason.
    websocket::close_reason cr(static_cast<websocket::close_code>(closeCode), closeReason);
    With([&](auto& s) {
      s.async_close(cr, [self](const boost::system::error_code& ec) {
        self->open = false;
        auto h = std::move(self->closeDone);
        if (h) h(ec ? "WebSocket close failed: " + ec.message() : std::string());
      });
    });
  }

  // Drops the connection without a closing handshake. No handler runs in here: pending operations
  // complete with an error the next time the context is driven.
  void Abort() {
    aborted = true;
    open = false;
    resolver.cancel();
    boost::system::error_code ignored;
    Lowest().socket().close(ignored);
  }

  bool Live() const { return (open || connecting) && !aborted; }

  // First, so it outlives the streams' operations.
  HandlerMemory memory;
  WsAddress address;
  tcp::resolver resolver;
  // Declared before tls, so it is destroyed after the stream built on it.
  std::unique_ptr<asio::ssl::context> sslContext;
  std::unique_ptr<Plain> plain;
  std::unique_ptr<Tls> tls;
  bool connecting = false;
  bool open = false;
  bool aborted = false;
  bool writeBusy = false;
  bool closePending = false;
  bool closeStarted = false;
  int closeCode = 1000;
  std::string closeReason;
  // Bytes of the current write; once that is done, TakeWritten can hand the string back for reuse.
  std::string writing;
  WsReadResult lastRead;
  WebSocket::DoneHandler connectDone, writeDone, closeDone;
  WebSocket::ReadHandler readDone;
};

}  // namespace detail

WebSocket::WebSocket() = default;

// Pending handlers can still run in a later pump, after this object is gone, so they must not rely
// on it.
WebSocket::~WebSocket() {
  if (impl_) impl_->Abort();
}

// A bad address throws at once, while network failures arrive through done. impl_ is never
// cleared, so an object connects only once, even after a failure.
void WebSocket::Connect(const std::string& url, DoneHandler done) {
  if (impl_) throw std::logic_error("WebSocket.Connect: already connecting");
  std::string why;
  std::optional<WsAddress> a = WsAddress::Parse(url, &why);
  if (!a) throw std::invalid_argument("not a WebSocket address (" + why + ")");
  impl_ = std::make_shared<detail::WsImpl>(*a);
  auto& live = LiveList();
  // Removes entries of destroyed connections, so the list does not grow with each connection ever
  // made.
  live.erase(std::remove_if(live.begin(), live.end(), [](const auto& w) { return w.expired(); }), live.end());
  live.push_back(impl_);
  impl_->Connect(std::move(done));
}

bool WebSocket::IsOpen() const { return impl_ && impl_->open && !impl_->aborted; }

void WebSocket::ReadSome(unsigned char* buffer, std::size_t room, ReadHandler done) {
  if (!impl_) throw std::logic_error("WebSocket.ReadSome: not connected");
  impl_->ReadSome(buffer, room, std::move(done));
}

void WebSocket::WriteText(std::string text, DoneHandler done) {
  if (!impl_) throw std::logic_error("WebSocket.WriteText: not connected");
  impl_->WriteText(std::move(text), std::move(done));
}

// Call it only with no write in flight, since a running write still points into this string.
// Filling the returned string again through CopyText avoids a new allocation.
std::string WebSocket::TakeWritten() { return impl_ ? std::move(impl_->writing) : std::string(); }

void WebSocket::Close(int code, std::string reason, DoneHandler done) {
  if (!impl_) throw std::logic_error("WebSocket.Close: not connected");
  impl_->Close(code, std::move(reason), std::move(done));
}

void WebSocket::Abort() {
  if (impl_) impl_->Abort();
}

// Runs the handlers that are ready, without blocking. A handler that throws is logged and polling
// resumes, so the others still get their turn.
void WebSocket::Pump() {
  asio::io_context& io = Io();
  for (;;) {
    try {
      // The context stops itself whenever it runs out of work, and a stopped one runs nothing
      // until restarted.
      if (io.stopped()) io.restart();
      io.poll();
      return;
    } catch (const std::exception& e) {
      Debug::LogError(std::string("WebSocket: ") + e.what());
    }
  }
}

void WebSocket::Wait(int timeoutMs) {
  asio::io_context& io = Io();
  try {
    if (io.stopped()) io.restart();
    // Runs at most one handler. With nothing pending the context stops and returns 0 immediately,
    // so a short sleep keeps a caller's loop from spinning: a Wait(100) then takes about 2 ms.
    if (io.run_one_for(std::chrono::milliseconds(timeoutMs)) == 0 && io.stopped())
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 2)));
  } catch (const std::exception& e) {
    Debug::LogError(std::string("WebSocket: ") + e.what());
  }
}

// Counts connections that are being opened or are open, leaving out aborted ones.
std::size_t WebSocket::Live() {
  std::size_t n = 0;
  for (const auto& w : LiveList())
    if (auto p = w.lock(); p && p->Live()) ++n;
  return n;
}

// Aborts each connection, then pumps so that the cancelled operations can run their handlers and
// release their state.
void WebSocket::Reset() {
  std::vector<std::shared_ptr<detail::WsImpl>> all;
  for (const auto& w : LiveList())
    if (auto p = w.lock()) all.push_back(std::move(p));
  LiveList().clear();
  for (auto& p : all) p->Abort();
  // Dropped before pumping, so the last handler to finish can destroy its connection.
  all.clear();
  // Ends early once the context has no work left. The bound of 50 keeps a lookup that is still
  // running from holding up the reset.
  for (int i = 0; i < 50 && !Io().stopped(); ++i) Pump();
  // Polls once even if the context was already stopped and the loop did not run.
  Pump();
}

void WebSocket::Shutdown() { Reset(); }

}  // namespace engine::net
