// One libcurl transfer object per RequestGet call; reused for each attempt.
// Used by one thread at a time.
#ifndef COMMON_UTILS_HTTP_REQUEST_H_
#define COMMON_UTILS_HTTP_REQUEST_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "base/buffer_queue.h"
#include "base/string_a.h"
#include "platform/http/http_transfer.h"

namespace jrn::net {

using base::StringA;

// Answers beyond this size end the transfer with a write error: the
// launcher's answers are small, and a hostile one must not exhaust memory.
constexpr size_t kMaxResponseBytes = 4 * 1024 * 1024;

class HttpRequest {
 public:
  using HeaderLineSink = std::function<size_t(const char* line, size_t size)>;

  HttpRequest();
  virtual ~HttpRequest();

  void set_connect_timeout_ms(long ms) { connect_timeout_ms_ = ms; }
  void set_timeout_ms(long ms) { timeout_ms_ = ms; }
  // Host name -> IPv4 address pins for this object's transfers, on top of
  // the deployment's own table.
  void PinHost(const StringA& host_and_port, const StringA& address);

  // One GET. Body chunks are appended to |buffer|; |headers| (may be null)
  // are sent as given. Returns libcurl's result code.
  int Get(const StringA& url, base::BufferQueue* buffer,
          const std::vector<StringA>* headers);
  // The same with the body appended to |body| and header lines handed to
  // |on_header|.
  int Get(const StringA& url, std::string* body,
          const HeaderLineSink& on_header);
  long response_code() const { return transfer_.response_code(); }

 private:
  platform::HttpTransferOptions BaseOptions(const StringA& url) const;

  platform::HttpTransfer transfer_;
  long connect_timeout_ms_ = 1000;
  long timeout_ms_ = 1000;
  std::vector<std::pair<std::string, std::string>> pins_;  // host:port, ip
};

// A transfer of |url| with the deployment's trust and addresses: its CA
// file beside the system's store and its host -> address pin for the URL's
// host, if any. Other options keep their defaults.
platform::HttpTransferOptions DeploymentTransferOptions(const StringA& url);

// "scheme://name[:port]/..." -> name and port (scheme default when none).
// False when the URL has no "://".
bool SplitUrlAuthority(const StringA& url, std::string* name, int* port);

}  // namespace jrn::net

#endif  // COMMON_UTILS_HTTP_REQUEST_H_
