// A loopback stand-in of the platform's services: channel configuration,
// update service, domain health endpoint, HttpDNS "sign_d" and a static web
// client (content types, byte ranges, CORS for the web client's origins, a
// WebSocket echo at /ws/echo: web_host.h, websocket_echo.h), over HTTP and HTTPS (a test-only CA made at start), with scripted
// faults. Listens on one HTTPS and one HTTP port, the same on every given
// 127.0.0.x address, so a host pinned to another address keeps its port.
//
// Thread-safe: scripting calls may come from any thread while the server
// runs; every connection is served on a thread of its own.
#ifndef STANDINS_PLATFORM_SERVER_PLATFORM_SERVER_H_
#define STANDINS_PLATFORM_SERVER_PLATFORM_SERVER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace jrn::standins {

struct RequestRecord {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // percent-decoded path, no query
  std::map<std::string, std::string> params;   // decoded query values
  std::map<std::string, std::string> headers;  // lower-case names
  std::string local_address;  // the 127.0.0.x the client reached
  bool tls = false;
  // Protocols the TLS client offered by ALPN, comma-separated ("" when
  // none); the stand-in itself only speaks HTTP/1.1.
  std::string alpn_offered;
  // The body as sent (Content-Length bodies of at most 48 MiB).
  std::string body;
};

// One crash report the collector route took (POST /crash/upload): the
// multipart form's text fields and its "upload_file_minidump" file.
struct CrashUpload {
  std::string host;  // the Host header
  std::map<std::string, std::string> fields;
  std::string dump;
  std::string dump_file_name;
  std::string dump_content_type;
};

enum class Fault {
  kNone,
  kCloseBeforeReply,  // read the request, close without a byte
  kCloseMidBody,      // headers and half the body, then close
  kDelay,             // wait |delay_ms| before answering
  kDrip,              // one byte every |delay_ms|
  kHuge,              // a body of |huge_bytes| bytes ("x" filler)
  kBlackhole,         // read the request, never answer (until Stop)
  kCutAfter,          // headers and |fault_bytes| of the body, then close
  kStallAfter,        // |fault_bytes| of the body, then silence until the
                      // client leaves (or Stop)
  kNoLength,          // no Content-Length: the body runs until the close
  kClaimLength,       // Content-Length |huge_bytes|, the real body, close
};

struct Reply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  Fault fault = Fault::kNone;
  int delay_ms = 0;
  size_t huge_bytes = 0;
  size_t fault_bytes = 0;

  static Reply Json(std::string body, int status = 200);
  // The update service's answer naming a build:
  // {"code":0,"data":{"version":..,"blockurl":[{"url":..,"md5":..}]}}
  static Reply UpdateAnswer(const std::string& version, const std::string& url,
                            const std::string& md5);
  static Reply WithFault(Fault fault, int delay_ms = 0, size_t huge_bytes = 0);
};

using Handler = std::function<Reply(const RequestRecord&)>;

// How the update files (GET /updates/<name>, their ".sig" excepted) are
// answered while set.
struct UpdateFileFault {
  Fault fault = Fault::kNone;  // kCutAfter, kStallAfter, kNoLength, kClaimLength
  size_t bytes = 0;            // their byte count (the claimed length for kClaimLength)
  int status = 0;              // not 0: this status instead of the file
  std::string location;        // with a 3xx status
  bool ignore_range = false;   // the whole file with 200, Range or not
  int times = 0;               // the first this many requests; 0: all
};

struct PlatformServerOptions {
  std::vector<std::string> addresses{"127.0.0.1"};
  int https_port = 0;  // 0: a free port, the same on every address
  int http_port = 0;
  // A listener on this address (both ports) whose queue is kept full, so
  // connection attempts hang like a blackholed host. Empty: none.
  std::string blackhole_address;
  // Where the test-only CA and certificate go; a fresh temp folder when
  // empty (removed by Stop).
  std::string pki_dir;
  std::vector<std::string> dns_names{"localhost", "platform.test", "*.platform.test",
                                     "*.test.platform.test"};
  // How long the server certificate has left (a near-expiry one: a few
  // hours).
  long certificate_seconds_left = 30L * 24 * 3600;
  std::string httpdns_account = "100000";
  std::string httpdns_secret;  // "sign_d" refuses every request when empty
  std::string static_dir;      // web client files for other GET paths
  // Origins besides the stand-in's own names (http and https, on its
  // ports) whose cross-origin calls get CORS answers.
  std::vector<std::string> cors_origins;
  // Every request is appended here as it arrives (request_log.h); empty:
  // no file (Requests() has them in memory either way).
  std::string request_log_path;
};

class RequestLog;

class PlatformServer {
 public:
  PlatformServer();
  ~PlatformServer();  // Stop()s
  PlatformServer(const PlatformServer&) = delete;
  PlatformServer& operator=(const PlatformServer&) = delete;

  bool Start(const PlatformServerOptions& options);
  void Stop();

  int https_port() const { return https_port_; }
  int http_port() const { return http_port_; }
  const std::string& ca_file() const { return ca_file_; }

  // Built-in answers (defaults: not in review; no update; healthy; no
  // HttpDNS addresses known).
  void SetChannelReply(const Reply& reply);
  void SetUpdateReply(const Reply& reply);
  // Health answers carry {"timestamp": now} and the correct token unless
  // set otherwise.
  enum class HealthToken { kCorrect, kWrong, kUpperCase, kMissing };
  void SetHealth(HealthToken token, const std::string& header_name = "healthcheck");
  void SetDnsAnswer(const std::string& host, const std::vector<std::string>& ips);
  // Every TLS handshake from now on waits this long before it starts (a
  // slow or overloaded peer); 0: none.
  void SetHandshakeDelay(int delay_ms) { handshake_delay_ms_.store(delay_ms); }
  // Replaces the answer for every path starting with |path_prefix| (the
  // longest matching prefix wins over the built-ins).
  void Handle(const std::string& path_prefix, Handler handler);
  void ClearHandlers();

  // Requests |which| picks are recorded, then wait before their answer
  // until ReleaseHeld(), so a test can act while the client is sure to be
  // waiting; the answer is then the usual one. A client that closes (or
  // Stop) ends its wait without an answer. |which| runs under the
  // server's lock: it must not call the server.
  void HoldRequests(std::function<bool(const RequestRecord&)> which);
  // Lets every held request be answered; none is held from then on.
  void ReleaseHeld();
  // How many requests wait at the hold now, their clients still there.
  size_t HeldCount() const;

  // Update files: GET /updates/<name> on any host serves <folder>/<name>
  // (Range honoured: 206 with Content-Range, 416 beyond the end);
  // "<name>.sig", when no such file exists, is a detached Ed25519 signature
  // of <name> made with the server's test-only key (made at Start).
  void ServeUpdateFiles(const std::string& folder);
  void SetUpdateFileFault(const UpdateFileFault& fault);
  std::string UpdateSigningPublicKeyHex() const;  // 64 hex digits
  std::string SignUpdateBytes(const std::string& bytes) const;  // 64 raw bytes
  // "https://<host>:<https port>/updates/<name>".
  std::string UpdateFileUrl(const std::string& host, const std::string& name) const;
  // The update service announces |version| at UpdateFileUrl(host, name)
  // with the file's MD5. False when the file cannot be read.
  bool AnnounceUpdateFile(const std::string& version, const std::string& host,
                          const std::string& name);

  // Crash reports: POST /crash/upload on any host takes a multipart form
  // the way open-source crash collectors do, keeps it and answers
  // "CrashID=bp-<n>"; a malformed form gets 400 and is not kept.
  std::vector<CrashUpload> CrashUploads() const;
  // "https://<host>:<https port>/crash/upload".
  std::string CrashUploadUrl(const std::string& host) const;

  std::vector<RequestRecord> Requests() const;
  size_t CountRequests(const std::string& path_prefix) const;
  void ClearRequests();

  // The token the launcher expects for |timestamp| (independent code).
  static std::string HealthTokenFor(const std::string& timestamp);
  static std::string Md5HexOf(const std::string& bytes);

 private:
  struct Listener {
    int fd = -1;
    bool tls = false;
    std::string address;
  };

  bool OpenListeners(const PlatformServerOptions& options);
  void AcceptLoop(Listener listener);
  void Serve(int fd, bool tls, std::string local_address,
             std::shared_ptr<std::atomic<bool>> done);
  Reply Dispatch(const RequestRecord& request);
  // The handler's or built-in answer, before the CORS headers.
  Reply Answer(const RequestRecord& request);
  // False when Stop or the client's close came first (no answer then).
  bool WaitIfHeld(const RequestRecord& request, int fd);
  Reply BuiltIn(const RequestRecord& request);
  Reply SignD(const RequestRecord& request);
  Reply Health(const RequestRecord& request);
  Reply StaticFile(const RequestRecord& request);
  Reply UpdateFile(const RequestRecord& request);
  Reply CrashUploadRoute(const RequestRecord& request);
  bool MakeSigningKey();

  PlatformServerOptions options_;
  std::string ca_file_;
  std::string temp_pki_dir_;
  std::atomic<int> handshake_delay_ms_{0};
  void* ssl_ctx_ = nullptr;
  int https_port_ = 0;
  int http_port_ = 0;
  std::vector<Listener> listeners_;
  std::vector<int> blackhole_fds_;
  std::vector<std::thread> accept_threads_;
  std::atomic<bool> stopping_{false};

  mutable std::mutex lock_;
  // Connection threads; finished ones are joined as new ones start.
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers_;
  std::vector<int> open_connections_;
  std::vector<RequestRecord> requests_;
  std::unique_ptr<RequestLog> request_log_;
  std::map<std::string, Handler> handlers_;
  std::function<bool(const RequestRecord&)> hold_;
  uint64_t releases_ = 0;
  size_t held_ = 0;
  Reply channel_reply_;
  Reply update_reply_;
  HealthToken health_token_ = HealthToken::kCorrect;
  std::string health_header_ = "healthcheck";
  std::map<std::string, std::vector<std::string>> dns_answers_;
  std::string update_dir_;
  UpdateFileFault update_fault_;
  int update_fault_used_ = 0;
  void* signing_key_ = nullptr;  // EVP_PKEY, Ed25519
  std::vector<CrashUpload> crash_uploads_;
};

}  // namespace jrn::standins

#endif  // STANDINS_PLATFORM_SERVER_PLATFORM_SERVER_H_
