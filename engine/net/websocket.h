#pragma once
// WebSocket client (RFC 6455) on Boost.Beast over Asio, driven from the main thread.
//
// Every operation starts at once and completes inside WebSocket::Pump (the frame driver's
// Network stage runs it with the HTTP pump), never inside the call that started it. One read
// and one write may be in flight at a time; a close asked for while a write is in flight goes
// out after it.
//
// Connect resolves the host asynchronously, opens TCP and, for wss, TLS: the peer is checked
// against the system's certificate store (or the test CA file of Http::SetTestCaFile) with the
// host name (or IP address) checked and SNI sent for host names. There is no switch that skips
// verification.
//
// Completions hold shared ownership of the socket's state: dropping the last WebSocket handle
// with an operation pending aborts the connection and the pending completion still runs (with
// an error), so owners capture what they need and check their own disposed flag.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace engine::net {

enum class WsKind { Text, Binary, Close };

// A parsed ws:// or wss:// address.
struct WsAddress {
  bool secure = false;
  std::string host;  // without brackets
  std::string port;  // decimal; the scheme's default when the address gives none
  std::string target = "/";
  // Nothing (and a reason) for anything that is not an absolute ws or wss address.
  static std::optional<WsAddress> Parse(std::string_view url, std::string* error = nullptr);
};

struct WsReadResult {
  std::size_t bytes = 0;
  bool messageDone = false;
  WsKind kind = WsKind::Text;
  int closeCode = 0;        // kind Close: the peer's code (0 when it sent none)
  std::string closeReason;  // kind Close
};

// Texts of several KiB are copied, and handed to the library, in pieces of at most this many
// bytes: each stays under the size from which x86 memcpy switches to `rep movsb`, which on some
// processors runs some 20 times slower when the destination lies a few bytes past the source
// within a 4 KiB page (two buffers of the same size allocated one after the other).
inline constexpr std::size_t kTextPieceBytes = 1984;

// Replaces storage's contents with text, reusing storage's capacity, copying in pieces.
void CopyText(std::string& storage, std::string_view text);

namespace detail {
class WsImpl;
}

class WebSocket {
public:
  // error is empty on success.
  using DoneHandler = std::function<void(const std::string& error)>;
  using ReadHandler = std::function<void(const std::string& error, const WsReadResult& result)>;

  WebSocket();
  ~WebSocket();  // aborts the connection
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Starts connecting; throws std::invalid_argument (synchronously) for an address that is not
  // an absolute ws or wss address. Once only.
  void Connect(const std::string& url, DoneHandler done);
  bool IsOpen() const;

  // Reads what has arrived of the current message into buffer[0, room): at least one byte, or
  // the end of the message, or the peer's close (kind Close).
  void ReadSome(unsigned char* buffer, std::size_t room, ReadHandler done);
  // Sends the text as one text message (one frame, FIN set). The text is held until done.
  void WriteText(std::string text, DoneHandler done);
  // The text last given to WriteText, once its write completed (callers reuse its storage).
  std::string TakeWritten();
  // The closing handshake with this status and reason.
  void Close(int code, std::string reason, DoneHandler done);
  // Closes the TCP connection at once; pending operations complete with an error.
  void Abort();

  // Runs every completion that is ready; returns at once when there is none.
  static void Pump();
  // Blocks up to timeoutMs for one completion and runs it (tests, benchmarks).
  static void Wait(int timeoutMs);
  // Connections open or opening.
  static std::size_t Live();
  // Aborts every connection and runs their completions (tests, module reset).
  static void Reset();
  static void Shutdown();

private:
  std::shared_ptr<detail::WsImpl> impl_;
};

}  // namespace engine::net
