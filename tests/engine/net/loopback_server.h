/*
 * Runs a small web server on its own thread and records the requests it receives, so a test can
 * compare what was sent with what arrived. MakeCerts writes the PEM files first when TLS is
 * wanted, and their paths go to the Server constructor, which returns once the server accepts
 * connections. Routes answer from the library's worker threads while the test thread reads the
 * record, so the record is guarded by a mutex and the stop flag and release counter are atomic.
 * Handlers capture a request before they reply, so a test that has its reply can rely on the
 * record.
 */
#pragma once
// A loopback HTTP / HTTPS server for the network tests and benchmarks, on a free port of
// 127.0.0.1, with certificates made at run time (a test CA, leaves it signed, a self-signed
// leaf). Every request is captured: method, path, headers, body.

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace loopback {

namespace fs = std::filesystem;

// --- certificates ---

struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
  void operator()(X509* x) const { X509_free(x); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

// The context names the issuer and subject for extension values that refer to them. X509_add_ext
// stores a copy, so the extension made here is freed afterwards; -1 appends it to the list.
inline void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("certificate extension refused");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key` named `cn`; signed by issuer (self-signed when null).
inline Cert MakeCert(EVP_PKEY* key, const char* cn, const char* san, bool isCa, X509* issuer, EVP_PKEY* issuerKey) {
  // Counts on across calls, so certificates from the same issuer get different serial numbers
  // within a process.
  static long serial = 1;
  Cert cert(X509_new());
  // The field counts from zero, so 2 means X.509 version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  // Starting an hour in the past keeps the certificate valid when clocks differ a little; it ends
  // a day from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  // This is the certificate's own name object, not a copy, so adding the entry changes the
  // certificate directly.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (isCa) {
    // Marks the certificate as able to sign others; without it, verifiers would reject the leaves
    // issued by it.
    AddExt(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExt(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
    AddExt(cert.get(), signer, NID_ext_key_usage, "serverAuth");
  }
  // Clients match the host against this entry, and an IP address needs the "IP:" form rather than
  // "DNS:".
  if (san != nullptr) AddExt(cert.get(), signer, NID_subject_alt_name, san);
  X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256());
  return cert;
}

// Writes whichever of the two is given. The key is stored without encryption, so the server can
// load it without a passphrase.
inline void WritePem(const fs::path& path, X509* cert, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + path.string());
  if (cert != nullptr) PEM_write_X509(f, cert);
  if (key != nullptr) PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

struct Certs {
  fs::path caFile;                 // the test CA
  fs::path goodCert, key;          // signed by the CA, for IP 127.0.0.1
  fs::path localhostOnlyCert;      // signed by the CA, for DNS localhost only
  fs::path selfSignedCert;         // for IP 127.0.0.1, signed by nobody trusted
};

// The three leaves share one key, so a single key file fits whichever certificate a test picks.
// The paths in the result are in the member order of Certs, which the braces rely on.
inline Certs MakeCerts(const fs::path& dir) {
  fs::create_directories(dir);
  Key caKey(EVP_EC_gen("P-256"));
  Key leafKey(EVP_EC_gen("P-256"));
  Cert ca = MakeCert(caKey.get(), "Loopback Test CA", nullptr, true, nullptr, nullptr);
  Cert good = MakeCert(leafKey.get(), "127.0.0.1", "IP:127.0.0.1", false, ca.get(), caKey.get());
  Cert named = MakeCert(leafKey.get(), "localhost", "DNS:localhost", false, ca.get(), caKey.get());
  // With no issuer it signs itself, so it has the right address but no link to the test CA.
  Cert self = MakeCert(leafKey.get(), "127.0.0.1", "IP:127.0.0.1", false, nullptr, nullptr);
  Certs c{dir / "ca.pem", dir / "good.pem", dir / "key.pem", dir / "localhost.pem", dir / "self.pem"};
  WritePem(c.caFile, ca.get(), nullptr);
  WritePem(c.goodCert, good.get(), nullptr);
  WritePem(c.localhostOnlyCert, named.get(), nullptr);
  WritePem(c.selfSignedCert, self.get(), nullptr);
  WritePem(c.key, nullptr, leafKey.get());
  return c;
}

// --- the server ---

struct Captured {
  std::string method;
  std::string path;
  // The request line's address as sent, with escapes and query: "/echo/a%20b" here is "/echo/a b"
  // in path.
  std::string target;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;

  // Gives an empty string when the name is missing; HasHeader tells that apart from a header with
  // an empty value. The name must be in lower case, as the stored ones are.
  std::string Header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
  bool HasHeader(const std::string& lowerName) const { return headers.count(lowerName) != 0; }
};

class Server {
public:
  // Plain HTTP when certFile is empty.
  explicit Server(const fs::path& certFile = {}, const fs::path& keyFile = {}) {
    if (certFile.empty()) server_ = std::make_unique<httplib::Server>();
    else server_ = std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str());
    scheme_ = certFile.empty() ? "http" : "https";
    server_->set_tcp_nodelay(true);
    // Routes are registered before the thread starts, so no request can meet a half-filled table.
    Routes();
    // Binding happens on the calling thread, so the port is known, and a failure can be thrown,
    // before the thread exists.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("loopback server: cannot bind 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Server() {
    // Must come before the stop and the join: handlers waiting in "/hold" or "/slow" watch this
    // flag, and the server's thread can't finish until they return.
    stopping_ = true;
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  // The handlers and the thread keep a pointer to this object, so it must not be copied.
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return scheme_ + "://" + host + ":" + std::to_string(port_) + path;
  }
  std::vector<Captured> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Returns a copy made under the lock, so the caller can read it while new requests arrive; with
  // no request yet it is an empty record.
  Captured Last() const {
    std::lock_guard lock(mutex_);
    return requests_.empty() ? Captured{} : requests_.back();
  }
  // Lets every request held by "/hold" go (they reply "released").
  void ReleaseHeld() { ++releases_; }

  std::size_t Count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }

private:
  void Capture(const httplib::Request& req) {
    Captured c{req.method, req.path, req.target, {}, req.body};
    for (const auto& [name, value] : req.headers) {
      std::string lower = name;
      // The cast to unsigned char is needed because tolower is undefined for negative values other
      // than EOF.
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      c.headers.emplace(lower, value);
    }
    // Locked only for the append, since the record is built in local memory first.
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(c));
  }

  // Sleeps in slices of 5 ms, so that stopping the server doesn't have to wait for the full delay.
  void Sleep(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopping_ && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  void Routes() {
    auto& s = *server_;
    auto both = [&s](const std::string& pattern, httplib::Server::Handler h) {
      s.Get(pattern, h);
      s.Post(pattern, h);
    };
    // Replies "ok:<path>", or the text of ?reply=.
    both(R"(/echo.*)", [this](const httplib::Request& req, httplib::Response& res) {
      Capture(req);
      res.set_content(req.has_param("reply") ? req.get_param_value("reply") : "ok:" + req.path, "text/plain");
    });
    // Status n with the body "status n" (nothing with ?empty).
    both(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      Capture(req);
      // The pattern admits digits alone, so the conversion sees a number; the route "/status/404"
      // gives 404.
      res.status = std::stoi(req.matches[1]);
      if (!req.has_param("empty")) res.set_content("status " + std::string(req.matches[1]), "text/plain");
    });
    // The analytics log server's upload.
    s.Get("/upload_log_interface", [this](const httplib::Request& req, httplib::Response& res) {
      Capture(req);
      res.set_content("ok", "text/plain");
    });
    s.Get("/setcookie", [this](const httplib::Request& req, httplib::Response& res) {
      Capture(req);
      res.set_header("Set-Cookie", "sid=abc123; Path=/");
      res.set_content("cookie set", "text/plain");
    });
    s.Get("/setcookie-path", [this](const httplib::Request& req, httplib::Response& res) {
      Capture(req);
      // A narrower path than in the route above, so tests can see whether cookies are matched by
      // path.
      res.set_header("Set-Cookie", "scoped=1; Path=/only");
      res.set_content("cookie set", "text/plain");
    });
    // Holds the reply for ?ms= milliseconds (5000 by default), then replies.
    s.Get("/slow", [this](const httplib::Request& req, httplib::Response& res) {
      Capture(req);
      const int ms = req.has_param("ms") ? std::stoi(req.get_param_value("ms")) : 5000;
      Sleep(ms);
      res.set_content("slow " + std::to_string(ms), "text/plain");
    });
    // Held until ReleaseHeld (or the server stops).
    s.Get("/hold", [this](const httplib::Request& req, httplib::Response& res) {
      Capture(req);
      // Remembers the counter at arrival and waits for it to change. A request that arrives at 2
      // goes on when it becomes 3, and one ReleaseHeld frees all those waiting. A release made
      // before the arrival has no effect on it.
      const int generation = releases_;
      while (!stopping_ && releases_ == generation) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      res.set_content("released", "text/plain");
    });
    // 302 to ?to=.
    both("/redirect", [this](const httplib::Request& req, httplib::Response& res) {
      Capture(req);
      res.status = 302;
      // Passed on unchecked, so a test can name another scheme or server as the target.
      res.set_header("Location", req.get_param_value("to"));
    });
    // Redirects to itself for ever.
    s.Get("/loop", [this](const httplib::Request& req, httplib::Response& res) {
      Capture(req);
      res.status = 302;
      res.set_header("Location", "/loop");
    });
    // ?n= bytes of 'x'.
    s.Get("/big", [this](const httplib::Request& req, httplib::Response& res) {
      Capture(req);
      res.set_content(std::string(std::stoul(req.get_param_value("n")), 'x'), "text/plain");
    });
  }

  std::unique_ptr<httplib::Server> server_;
  std::string scheme_;
  int port_ = 0;
  std::thread thread_;
  // Atomic because the destructor sets it while worker threads read it.
  std::atomic<bool> stopping_{false};
  std::atomic<int> releases_{0};
  // Mutable, so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<Captured> requests_;
};

}  // namespace loopback
