/*
 * Runs HTTP requests without blocking, on one curl multi handle in a process-wide PumpState.
 * HttpSession::Send wraps a request in a Transfer, Start puts it on the multi handle or on the
 * failed list, and Http::Pump moves the network along and completes the tasks. Finish turns an
 * ended transfer into a reply, an error or a new Transfer for a redirect. Downloads share the same
 * multi handle through the detail functions. The state has no locking, so sending, pumping and
 * resetting belong on one thread.
 */
#include "engine/net/http.h"

#include <curl/curl.h>

#include "engine/net/shared_multi.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <unordered_map>

namespace engine::net {

namespace detail {

// Shared by an HttpSession and its transfers, so cookies and headers stay valid for a request that
// outlives the session object.
struct SessionState {
  CURLSH* share = nullptr;
  std::vector<std::pair<std::string, std::string>> headers;
  int timeoutSeconds = HttpSession::kDefaultTimeoutSeconds;

  SessionState() {
    share = curl_share_init();
    // Cookies are the one thing shared between the handles. No lock callbacks are set, so the
    // handles must stay on one thread.
    if (share != nullptr) curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }
  ~SessionState() {
    if (share != nullptr) curl_share_cleanup(share);
  }
  SessionState(const SessionState&) = delete;
  SessionState& operator=(const SessionState&) = delete;
};

}  // namespace detail

namespace {

void GlobalInit() {
  // A static local runs its initialiser once, however many callers come through here.
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

// Everything one request needs until it ends. Curl keeps pointers to this object, its header list
// and its error buffer, so it stays behind a unique_ptr: moving the owner leaves the address
// unchanged.
struct Transfer {
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  std::shared_ptr<detail::SessionState> session;
  HttpRequest request;
  TaskCompletionSource<HttpResponse> source;
  std::string body;
  bool bodyTooLarge = false;
  int redirects = 0;
  bool sawHttps = false;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  ~Transfer() {
    // The handle goes first, because it still refers to the header list and to the session's
    // share. The session member is released after this body has run.
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (headerList != nullptr) curl_slist_free_all(headerList);
  }
};

struct PumpState {
  CURLM* multi = nullptr;
  // Keyed by the curl handle, which is what curl reports when a transfer ends.
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> running;
  // Failed before reaching libcurl: completed at the next pump, never inside Send.
  std::vector<std::pair<std::unique_ptr<Transfer>, std::string>> failed;
  std::size_t maxBody = Http::kDefaultMaxBodyBytes;
  std::string testCaFile;
  // Transfers of the other clients on the same multi handle (file downloads).
  std::unordered_map<CURL*, std::function<void(CURLcode)>> foreign;
  // Calls to make at the next pump, such as the failures a download meets inside its Send.
  std::vector<std::function<void()>> deferred;
};

PumpState& P() {
  // Never deleted, so it can still be used by objects destroyed late at process exit.
  static auto* state = new PumpState();
  return *state;
}

CURLM* Multi() {
  PumpState& p = P();
  // Made on first use, and again after Reset has dropped it.
  if (p.multi == nullptr) {
    GlobalInit();
    p.multi = curl_multi_init();
  }
  return p.multi;
}

bool IsTokenChar(unsigned char c) {
  if (std::isalnum(c) != 0) return true;
  // strchr also finds the terminating NUL of the list, so a zero character has to be ruled out
  // separately.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

std::string_view SchemeOf(std::string_view url) {
  auto colon = url.find("://");
  // Without "://" the result is empty, which matches neither http nor https in the callers.
  return colon == std::string_view::npos ? std::string_view() : url.substr(0, colon);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // A body of exactly maxBody bytes passes. The limit is read for each piece, so a change also
  // applies to running transfers.
  if (t->body.size() + n > P().maxBody) {
    t->bodyTooLarge = true;
    return 0;  // aborts the transfer with a write error
  }
  t->body.append(data, n);
  return n;
}

// Sets up the easy handle of a transfer for its (normalised) request; false with a reason.
bool Prepare(Transfer& t, std::string* error) {
  t.easy = curl_easy_init();
  if (t.easy == nullptr) {
    *error = "cannot create a transfer";
    return false;
  }
  CURL* e = t.easy;
  curl_easy_setopt(e, CURLOPT_URL, t.request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed here, checked
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!P().testCaFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, P().testCaFile.c_str());
  // Read when the transfer is set up. A redirect sets up a new one, so each hop gets the full
  // time-out again.
  curl_easy_setopt(e, CURLOPT_TIMEOUT, static_cast<long>(t.session->timeoutSeconds));
  curl_easy_setopt(e, CURLOPT_SHARE, t.session->share);
  curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");  // the cookie engine, on the session's store
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);

  for (const auto& [name, value] : t.session->headers)
    t.headerList = curl_slist_append(t.headerList, (name + ": " + value).c_str());
  if (t.request.method == HttpRequest::Method::Post) {
    if (!t.request.contentType.empty())
      t.headerList = curl_slist_append(t.headerList, ("Content-Type: " + t.request.contentType).c_str());
    // A header with no value removes the one curl would add itself; a larger POST then does not
    // wait for a "100 Continue" before sending its body.
    t.headerList = curl_slist_append(t.headerList, "Expect:");
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // The size must be set before the body is copied. Otherwise curl measures it as a C string and
    // cuts it at the first NUL byte.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.request.body.size()));
    curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, t.request.body.c_str());
  } else {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  }
  // Curl does not copy the list, so the Transfer keeps it until its handle is gone.
  if (t.headerList != nullptr) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
  return true;
}

// Takes over the transfer and always leaves it in running or in failed. Errors are never reported
// from here, so neither Send nor a redirect completes a task directly.
void Start(std::unique_ptr<Transfer> t) {
  PumpState& p = P();
  std::string error;
  std::optional<std::string> url = Http::NormaliseAddress(t->request.url, &error);
  if (url) {
    t->request.url = *url;
    if (EqualsNoCase(SchemeOf(*url), "https")) t->sawHttps = true;
  }
  // A refused address skips Prepare, so that transfer has no curl handle; its destructor allows
  // for that.
  if (!url || !Prepare(*t, &error)) {
    std::string what = "HTTP request to " + Http::LogAddress(t->request.url) + " refused: " + error;
    p.failed.emplace_back(std::move(t), std::move(what));
    return;
  }
  if (curl_multi_add_handle(Multi(), t->easy) != CURLM_OK) {
    std::string what = "HTTP request to " + Http::LogAddress(t->request.url) + " failed: cannot start the transfer";
    p.failed.emplace_back(std::move(t), std::move(what));
    return;
  }
  CURL* key = t->easy;
  p.running.emplace(key, std::move(t));
}

// A finished transfer: a reply, a redirect to follow, or a failure. Answers the transfer to
// complete with its outcome, or null when it goes on as a new transfer.
struct Outcome {
  // Still holds the task source that Complete answers.
  std::unique_ptr<Transfer> transfer;
  std::optional<HttpResponse> reply;
  std::string error;
};

// Expects a transfer already taken off the multi handle and out of running, since it is either
// handed back or destroyed here.
std::optional<Outcome> Finish(std::unique_ptr<Transfer> t, CURLcode code) {
  // Copied up front, because the returns below move the transfer before they build their message.
  const std::string where = Http::LogAddress(t->request.url);
  if (code != CURLE_OK) {
    // Curl would call this a write error, so the flag set in OnBody supplies the real reason.
    std::string what = t->bodyTooLarge ? std::string("reply body too large (over ") + std::to_string(P().maxBody) + " bytes)"
                                       : std::string(curl_easy_strerror(code));
    if (!t->bodyTooLarge && t->errorBuffer[0] != '\0') what += std::string(": ") + t->errorBuffer;
    return Outcome{std::move(t), std::nullopt, "HTTP request to " + where + " failed: " + what};
  }
  long status = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
  char* location = nullptr;
  // Curl has already resolved a relative Location against the request's address, so this one is
  // absolute.
  curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_URL, &location);
  const bool redirect = (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) &&
                        location != nullptr && location[0] != '\0';
  // Other statuses are replies, not errors: a 404, or a 302 without a location, reaches the caller
  // with its status and body.
  if (!redirect) {
    HttpResponse reply;
    reply.status = status;
    reply.body = std::move(t->body);
    return Outcome{std::move(t), std::move(reply), {}};
  }
  // The text belongs to the curl handle, which is freed with the old transfer, so it is copied.
  const std::string next = location;
  const std::string_view scheme = SchemeOf(next);
  std::string refusal;
  // The first request counts 0 redirects, so exactly kMaxRedirects hops are followed before the
  // next is refused. The https mark is carried from hop to hop: going http, https, http is refused
  // at the last step.
  if (t->redirects >= Http::kMaxRedirects) refusal = "too many redirects";
  else if (!EqualsNoCase(scheme, "http") && !EqualsNoCase(scheme, "https")) refusal = "redirect to a scheme other than http or https";
  else if (t->sawHttps && EqualsNoCase(scheme, "http")) refusal = "redirect from https down to http";
  if (!refusal.empty()) return Outcome{std::move(t), std::nullopt, "HTTP request to " + where + " refused: " + refusal};

  // A fresh Transfer starts with an empty body, error buffer and header list. Moving the task
  // source across lets the caller's original task receive the final outcome.
  auto again = std::make_unique<Transfer>();
  again->session = std::move(t->session);
  again->request = std::move(t->request);
  again->request.url = next;
  again->source = std::move(t->source);
  again->redirects = t->redirects + 1;
  again->sawHttps = t->sawHttps;
  // 303, and 301/302 after a POST, go on as GET (what browsers do); 307/308 repeat the method.
  if (status == 303 || ((status == 301 || status == 302) && again->request.method == HttpRequest::Method::Post)) {
    again->request.method = HttpRequest::Method::Get;
    again->request.body.clear();
    again->request.contentType.clear();
  }
  // Checks the new address like any other. If it is refused, the transfer lands in failed and
  // completes at the next pump.
  Start(std::move(again));
  return std::nullopt;
}

void Complete(Outcome& o) {
  if (o.reply) o.transfer->source.TrySetResult(std::move(*o.reply));
  else o.transfer->source.TrySetException(std::make_exception_ptr(HttpError(o.error)));
}

bool PathMatches(std::string_view requestPath, std::string_view cookiePath) {
  if (cookiePath.empty() || cookiePath == "/") return true;
  if (requestPath.substr(0, cookiePath.size()) != cookiePath) return false;
  // The prefix must end at a segment border: cookie path "/shop" covers "/shop" and "/shop/cart"
  // but not "/shopping".
  return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    auto pos = line.find(sep, start);
    // Empty parts are kept, so a cookie with an empty value still yields its last field.
    parts.push_back(line.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
    if (pos == std::string::npos) break;
    start = pos + 1;
  }
  return parts;
}

// The session's cookies in the Netscape format, one line each.
std::vector<std::string> CookieLines(detail::SessionState& s) {
  std::vector<std::string> lines;
  if (s.share == nullptr) return lines;
  GlobalInit();
  CURL* e = curl_easy_init();
  if (e == nullptr) return lines;
  // A temporary handle attached to the share can list the session's cookies; no request is made.
  curl_easy_setopt(e, CURLOPT_SHARE, s.share);
  curl_slist* list = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_COOKIELIST, &list) == CURLE_OK) {
    for (curl_slist* it = list; it != nullptr; it = it->next) lines.emplace_back(it->data);
    curl_slist_free_all(list);
  }
  curl_easy_cleanup(e);
  return lines;
}

}  // namespace

// --- HttpSession ---

HttpSession::HttpSession() {
  // Must come before the state is made, whose constructor already calls curl.
  GlobalInit();
  state_ = std::make_shared<detail::SessionState>();
}

HttpSession::~HttpSession() = default;

void HttpSession::AddDefaultHeader(const std::string& name, const std::string& value) {
  // all_of is true for an empty name, hence the separate test.
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); }))
    throw std::invalid_argument("header name refused: not an HTTP token");
  // The explicit length 3 keeps the NUL in the set. A CR or LF inside the value would begin
  // another header line.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    throw std::invalid_argument("header value refused: it holds CR, LF or NUL");
  state_->headers.emplace_back(name, value);
}

const std::vector<std::pair<std::string, std::string>>& HttpSession::defaultHeaders() const { return state_->headers; }

// Curl takes 0 as no time-out, so the least value is 1. Requests already on the wire keep their
// old one.
void HttpSession::SetTimeout(int seconds) { state_->timeoutSeconds = std::max(1, seconds); }
int HttpSession::timeoutSeconds() const { return state_->timeoutSeconds; }

// Applies the cookie rules to the session's store as a request to this address would: host, path,
// https and expiry. The first line that passes wins; a bad address gives no cookie.
std::optional<std::string> HttpSession::GetCookie(std::string_view name, std::string_view url) const {
  std::optional<std::string> normal = Http::NormaliseAddress(url);
  if (!normal) return std::nullopt;
  CURLU* u = curl_url();
  if (u == nullptr) return std::nullopt;
  std::string host, path, scheme;
  if (curl_url_set(u, CURLUPART_URL, normal->c_str(), 0) == CURLUE_OK) {
    char* part = nullptr;
    // The part is allocated by curl, so it is copied and then released with curl_free.
    if (curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) host = part, curl_free(part);
    if (curl_url_get(u, CURLUPART_PATH, &part, 0) == CURLUE_OK) path = part, curl_free(part);
    if (curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) scheme = part, curl_free(part);
  }
  curl_url_cleanup(u);
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto now = static_cast<long long>(std::time(nullptr));
  for (const std::string& line : CookieLines(*state_)) {
    std::vector<std::string> f = Split(line, '\t');
    // The fields are domain, subdomain flag, path, secure flag, expiry, name and value. Lines with
    // fewer are skipped.
    if (f.size() < 7 || f[5] != name) continue;
    std::string domain = f[0];
    // Curl marks HttpOnly cookies with this prefix of 10 characters in front of the domain.
    if (domain.rfind("#HttpOnly_", 0) == 0) domain = domain.substr(10);
    const bool tail = f[1] == "TRUE";
    if (!domain.empty() && domain[0] == '.') domain = domain.substr(1);
    std::transform(domain.begin(), domain.end(), domain.begin(), [](unsigned char c) { return std::tolower(c); });
    // For domain "site" with the subdomain flag, host "api.site" passes, while "mysite" fails
    // because no dot stands before the match.
    const bool hostOk = host == domain || (tail && host.size() > domain.size() &&
                                           host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
                                           host[host.size() - domain.size() - 1] == '.');
    if (!hostOk || !PathMatches(path, f[2])) continue;
    if (f[3] == "TRUE" && scheme != "https") continue;
    const long long expires = std::atoll(f[4].c_str());
    // An expiry of 0 marks a session cookie, which does not lapse by time.
    if (expires != 0 && expires <= now) continue;
    return f[6];
  }
  return std::nullopt;
}

std::size_t HttpSession::CookieCount() const { return CookieLines(*state_).size(); }

Task<HttpResponse> HttpSession::Send(HttpRequest request) {
  auto t = std::make_unique<Transfer>();
  t->session = state_;
  t->request = std::move(request);
  // Taken before Start, which consumes the transfer.
  Task<HttpResponse> task = t->source.GetTask();
  Start(std::move(t));
  return task;
}

// --- Http ---

void Http::Pump() {
  // Works in two phases: collect what has ended, then run the completions. Those may call back
  // into this code and change the maps, which would break the iteration above them.
  PumpState& p = P();
  if (p.running.empty() && p.failed.empty() && p.foreign.empty() && p.deferred.empty()) return;

  std::vector<Outcome> done;
  // Taken out of the shared list, so calls deferred by the completions wait for the next pump.
  std::vector<std::function<void()>> foreignDone = std::move(p.deferred);
  p.deferred.clear();
  for (auto& [transfer, what] : p.failed) done.push_back(Outcome{std::move(transfer), std::nullopt, std::move(what)});
  p.failed.clear();

  if (!p.running.empty() || !p.foreign.empty()) {
    int stillRunning = 0;
    // The multi handle exists here, because entries get into running or foreign only after Multi()
    // has made it.
    curl_multi_perform(p.multi, &stillRunning);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(p.multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      // Both values are copied first: the message is no longer valid once its handle is removed.
      CURL* easy = msg->easy_handle;
      const CURLcode code = msg->data.result;
      curl_multi_remove_handle(p.multi, easy);
      if (auto f = p.foreign.find(easy); f != p.foreign.end()) {
        // Only queued here; the entry is gone from the map before the callback runs.
        foreignDone.push_back([fn = std::move(f->second), code] { fn(code); });
        p.foreign.erase(f);
        continue;
      }
      auto it = p.running.find(easy);
      if (it == p.running.end()) continue;
      std::unique_ptr<Transfer> t = std::move(it->second);
      p.running.erase(it);
      // A redirect gives no outcome. Its new handle is already in running and first makes progress
      // at the next pump.
      if (std::optional<Outcome> o = Finish(std::move(t), code)) done.push_back(std::move(*o));
    }
  }
  // Completion runs the waiters, which may start or drop requests: nothing of the pump's
  // bookkeeping is held across it.
  for (Outcome& o : done) Complete(o);
  for (auto& fn : foreignDone) fn();
}

// Counts this client's requests, including those that failed early and await the pump. Downloads
// are not counted.
std::size_t Http::InFlight() { return P().running.size() + P().failed.size(); }

void Http::Wait(int timeoutMs) {
  PumpState& p = P();
  // Returns at once when the next pump already has something to complete, as polling would delay
  // it, and when nothing is in progress, as there may be no multi handle to poll.
  if (!p.failed.empty() || !p.deferred.empty() || (p.running.empty() && p.foreign.empty())) return;
  curl_multi_poll(p.multi, nullptr, 0, timeoutMs, nullptr);
}

void Http::SetMaxBodyBytes(std::size_t bytes) { P().maxBody = bytes; }
std::size_t Http::maxBodyBytes() { return P().maxBody; }
void Http::SetTestCaFile(std::string path) { P().testCaFile = std::move(path); }
const std::string& Http::TestCaFile() { return P().testCaFile; }

// Escapes raw spaces and non-ASCII bytes, then has curl parse the result as a check. The text
// returned is the escaped one, not a form rewritten by curl.
std::optional<std::string> Http::NormaliseAddress(std::string_view url, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<std::string> {
    if (error != nullptr) *error = why;
    return std::nullopt;
  };
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) return fail("the address holds control characters");
    // A space becomes %20 and the byte 0xC3 becomes %C3. An existing % passes unchanged, so an
    // escaped address is not escaped twice.
    if (c == ' ' || c >= 0x80) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  const std::string_view scheme = SchemeOf(out);
  if (!EqualsNoCase(scheme, "http") && !EqualsNoCase(scheme, "https")) return fail("only http and https addresses are allowed");
  GlobalInit();
  CURLU* u = curl_url();
  if (u == nullptr) return fail("cannot parse the address");
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, out.c_str(), 0);
  char* host = nullptr;
  const bool hasHost = rc == CURLUE_OK && curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr && host[0] != '\0';
  if (host != nullptr) curl_free(host);
  curl_url_cleanup(u);
  if (rc != CURLUE_OK) return fail("the address cannot be parsed");
  if (!hasHost) return fail("the address names no host");
  return out;
}

// Shortens an address for logs by dropping user information, query and fragment: "u:p@h/a?k=v"
// gives "h/a?…".
std::string Http::LogAddress(std::string_view url) {
  std::string_view rest = url;
  std::string scheme;
  if (auto p = rest.find("://"); p != std::string_view::npos) {
    scheme = std::string(rest.substr(0, p + 3));
    rest = rest.substr(p + 3);
  }
  // Cut first, so that a slash or an @ inside the query is not taken for part of the path or
  // authority.
  rest = rest.substr(0, rest.find_first_of("?#"));
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string out = scheme + std::string(authority);
  if (slash != std::string_view::npos) out += rest.substr(slash);
  if (url.find('?') != std::string_view::npos) out += "?…";
  return out;
}

// Fields come out in the map's key order. The pairs a = "x y" and b = "1&2" give "a=x+y&b=1%262".
std::string Http::FormEncode(const std::map<std::string, std::string>& fields) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto encode = [](const std::string& s, std::string& out) {
    for (unsigned char c : s) {
      if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '*') {
        out += static_cast<char>(c);
      } else if (c == ' ') {
        out += '+';
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  };
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    encode(k, out);
    out += '=';
    encode(v, out);
  }
  return out;
}

// Empties the whole state before telling anyone, so a waiter that sends a new request meets a
// clean pump and a new multi handle.
void Http::Reset() {
  PumpState& p = P();
  std::vector<std::unique_ptr<Transfer>> cancelled;
  for (auto& [easy, t] : p.running) {
    // Handles must leave the multi handle before either side is cleaned up.
    curl_multi_remove_handle(p.multi, easy);
    cancelled.push_back(std::move(t));
  }
  for (auto& [t, what] : p.failed) cancelled.push_back(std::move(t));
  p.running.clear();
  p.failed.clear();
  std::vector<std::function<void(CURLcode)>> foreign;
  for (auto& [easy, fn] : p.foreign) {
    curl_multi_remove_handle(p.multi, easy);
    foreign.push_back(std::move(fn));
  }
  p.foreign.clear();
  std::vector<std::function<void()>> deferred = std::move(p.deferred);
  p.deferred.clear();
  p.maxBody = kDefaultMaxBodyBytes;
  p.testCaFile.clear();
  // The kept connections go too (a new multi handle is made on the next request).
  if (p.multi != nullptr) {
    curl_multi_cleanup(p.multi);
    p.multi = nullptr;
  }
  // Waiters are never left hanging: each learns that its request is gone.
  for (auto& t : cancelled)
    t->source.TrySetException(std::make_exception_ptr(HttpError("HTTP request to " + LogAddress(t->request.url) + " cancelled")));
  // Download::State::Finish turns this code into the error "cancelled".
  for (auto& fn : foreign) fn(CURLE_ABORTED_BY_CALLBACK);
  // Deferred calls are run rather than dropped, so a download whose Send was refused still becomes
  // done.
  for (auto& fn : deferred) fn();
}

namespace detail {

// The caller keeps ownership of the handle and must remove it before cleaning it up while it is
// running. On false, the callback is dropped and never called.
bool AddForeignTransfer(CURL* easy, std::function<void(CURLcode)> done) {
  PumpState& p = P();
  if (curl_multi_add_handle(Multi(), easy) != CURLM_OK) return false;
  p.foreign[easy] = std::move(done);
  return true;
}

// Does not call the callback. A handle that is unknown, or that the pump has already finished
// with, is ignored.
void RemoveForeignTransfer(CURL* easy) {
  PumpState& p = P();
  auto it = p.foreign.find(easy);
  if (it == p.foreign.end()) return;
  curl_multi_remove_handle(p.multi, easy);
  p.foreign.erase(it);
}

void DeferToPump(std::function<void()> fn) { P().deferred.push_back(std::move(fn)); }

}  // namespace detail

void Http::Shutdown() { Reset(); }

}  // namespace engine::net
