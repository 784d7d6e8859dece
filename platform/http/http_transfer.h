// One blocking HTTP(S) transfer over libcurl's easy interface. TLS peers
// are always verified, host names included. One object per thread at a
// time; the handle is reused for every Perform of the object.
#ifndef JRN_PLATFORM_HTTP_HTTP_TRANSFER_H_
#define JRN_PLATFORM_HTTP_HTTP_TRANSFER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace jrn::platform {

// libcurl's result codes the launcher tells apart (same numbers).
enum HttpResult : int {
  HTTP_OK = 0,
  HTTP_COULDNT_RESOLVE_HOST = 6,
  HTTP_COULDNT_CONNECT = 7,
  HTTP_WRITE_ERROR = 23,
  HTTP_OPERATION_TIMEDOUT = 28,
  HTTP_ABORTED_BY_CALLBACK = 42,
  HTTP_BAD_FUNCTION_ARGUMENT = 43,
  HTTP_PEER_FAILED_VERIFICATION = 60,
  HTTP_FAILED_INIT = 2,
};

struct HttpTransferOptions {
  std::string url;
  long connect_timeout_ms = 1000;
  long total_timeout_ms = 1000;
  std::string method;   // empty: GET; sent as given, a body does not change it
  std::string body;     // sent when not empty
  std::string user_agent;  // empty: none; a line break refuses the transfer
  // Complete "Name: value" lines. A line with a line break or a zero would
  // add headers of its own: the transfer is refused.
  std::vector<std::string> headers;
  // "host:port:address" pins (CURLOPT_RESOLVE): the URL keeps its host, so
  // TLS checks that name while the connection goes to the address.
  std::vector<std::string> resolve;
  // Extra trusted PEM bundle, in addition to the system's store (both are
  // given to libcurl explicitly); empty: the system's store only.
  std::string ca_file;
  // Ends the transfer when fewer than one byte per second arrived over
  // this many seconds; 0: no such limit.
  long low_speed_time_s = 0;
  bool http_1_0 = false;  // HTTP/1.0; libcurl's choice otherwise
  // Keeps the transfer on HTTP/1.1 (no HTTP/2 over TLS), whose header
  // block keeps the server's spelling of names.
  bool http_1_1 = false;
  // Redirects followed, at most this many; 0: none. A redirect from https
  // never goes down to http.
  long max_redirects = 0;
  // Called while the transfer runs (at least once a second, even when no
  // byte arrives) with the body bytes received so far and the expected
  // total (0: unknown); returning false ends it with
  // HTTP_ABORTED_BY_CALLBACK. Empty: not called.
  std::function<bool(uint64_t received, uint64_t total)> on_progress;
};

// Receives each chunk; returning anything but |size| ends the transfer
// with HTTP_WRITE_ERROR.
using HttpSink = std::function<size_t(const char* data, size_t size)>;

class HttpTransfer {
 public:
  HttpTransfer();
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  bool valid() const { return handle_ != nullptr; }
  // Body chunks go to |body|, header lines (line end included) to
  // |header| when given. Returns the libcurl result code.
  int Perform(const HttpTransferOptions& options, const HttpSink& body,
              const HttpSink& header);
  long response_code() const { return response_code_; }

  static std::string ResultText(int result);

 private:
  void* handle_ = nullptr;
  long response_code_ = 0;
};

// Tests and fuzzing only: while set, every Perform of the process is
// answered by |hook| (body and header chunks through the sinks, the
// response code through its last argument) instead of the network. Set it
// while no transfer runs.
using HttpTransferHook = std::function<int(const HttpTransferOptions& options,
                                           const HttpSink& body, const HttpSink& header,
                                           long* response_code)>;
void SetHttpTransferHookForTesting(HttpTransferHook hook);

// The system's trusted certificate folder and bundle (OpenSSL's defaults,
// SSL_CERT_DIR and SSL_CERT_FILE honoured).
std::string SystemCertificateFolder();
std::string SystemCertificateBundle();

// curl_global_init / curl_global_cleanup (start-up and shut-down).
bool HttpGlobalInit();
void HttpGlobalCleanup();

}  // namespace jrn::platform

#endif  // JRN_PLATFORM_HTTP_HTTP_TRANSFER_H_
