/*
 * Runs one libcurl easy transfer from an HttpTransferOptions. Perform first refuses header, user
 * agent and method strings that hold a line break or a zero. A test hook, when set, answers
 * instead of the network. Otherwise the reused handle is reset and configured, the transfer runs,
 * and the response code is read. The option lists are then detached and freed. Sinks routes
 * libcurl's body and header callbacks to the caller's HttpSinks, and the certificate helpers read
 * OpenSSL's default locations, which environment variables can override.
 */
#include "platform/http/http_transfer.h"

#include <curl/curl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <sys/stat.h>

namespace jrn::platform {
namespace {

// Points at Perform's own parameters, so it is valid only while that Perform runs.
struct Sinks {
  const HttpSink* body;
  const HttpSink* header;
};

// libcurl counts a chunk as consumed when the full size * count is returned. With no body sink the
// bytes are accepted and dropped, so the transfer goes on.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* sinks = static_cast<Sinks*>(user);
  const size_t total = size * count;
  if (!sinks || !sinks->body || !*sinks->body) return total;
  return (*sinks->body)(data, total);
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* sinks = static_cast<Sinks*>(user);
  const size_t total = size * count;
  if (!sinks || !sinks->header || !*sinks->header) return total;
  return (*sinks->header)(data, total);
}

// libcurl passes download total, download now, upload total and upload now; only the download pair
// is used, with negatives clamped to 0. A nonzero return aborts the transfer with code 42. It is
// registered only when on_progress is set.
int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  const auto* progress = static_cast<const HttpTransferOptions*>(user);
  return progress->on_progress(static_cast<uint64_t>(now < 0 ? 0 : now),
                               static_cast<uint64_t>(total < 0 ? 0 : total))
             ? 0
             : 1;
}

// An empty vector gives null, which Perform takes as no option to set.
curl_slist* ToList(const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const std::string& line : lines) {
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (!next) break;
    list = next;
  }
  return list;
}

// One hook for the whole process, built on first use and shared by every HttpTransfer.
HttpTransferHook& Hook() {
  static HttpTransferHook hook;
  return hook;
}

bool IsSafeHeaderLine(const std::string& line) {
  // The explicit length 3 makes the zero byte part of the searched set; a plain literal would end
  // before it. An empty string passes.
  return line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

std::string FromEnvironmentOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as unset; a null fallback gives "".
  return value && *value ? value : (fallback ? fallback : "");
}

}  // namespace

void SetHttpTransferHookForTesting(HttpTransferHook hook) { Hook() = std::move(hook); }

std::string SystemCertificateFolder() {
  return FromEnvironmentOr(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
}

std::string SystemCertificateBundle() {
  return FromEnvironmentOr(X509_get_default_cert_file_env(), X509_get_default_cert_file());
}

// curl_easy_init may return null; valid() reports that, and Perform then returns HTTP_FAILED_INIT.
HttpTransfer::HttpTransfer() : handle_(curl_easy_init()) {}

HttpTransfer::~HttpTransfer() {
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

int HttpTransfer::Perform(const HttpTransferOptions& options,
                          const HttpSink& body, const HttpSink& header) {
  // Cleared first so an early refusal or failure reports 0, not the previous transfer's code.
  response_code_ = 0;
  // Checked before the hook, so tests see the same refusals as real transfers.
  for (const std::string& line : options.headers)
    if (!IsSafeHeaderLine(line)) return HTTP_BAD_FUNCTION_ARGUMENT;
  if (!IsSafeHeaderLine(options.user_agent) || !IsSafeHeaderLine(options.method))
    return HTTP_BAD_FUNCTION_ARGUMENT;
  if (Hook()) return Hook()(options, body, header, &response_code_);
  CURL* curl = static_cast<CURL*>(handle_);
  if (!curl) return HTTP_FAILED_INIT;
  // Clears every option left by the previous Perform while the handle keeps its connections.
  curl_easy_reset(curl);

  Sinks sinks{&body, &header};
  curl_slist* headers = ToList(options.headers);
  curl_slist* resolve = ToList(options.resolve);

  curl_easy_setopt(curl, CURLOPT_URL, options.url.c_str());
  // No signals are used for timeouts, which libcurl needs when other threads run.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.total_timeout_ms);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to match the host name; 1 is not used.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Only web addresses: a redirect or a hostile URL cannot reach files.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  if (!options.ca_file.empty()) {
    // CAINFO alone would replace the bundle; the system's store stays
    // trusted through its folder, named here rather than left to how
    // libcurl was built.
    curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
    const std::string folder = SystemCertificateFolder();
    struct stat st;
    // CAPATH is set only when the folder really exists as a directory.
    if (!folder.empty() && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      curl_easy_setopt(curl, CURLOPT_CAPATH, folder.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sinks);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sinks);
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (resolve) curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
  if (options.low_speed_time_s > 0) {
    // With a limit of 1 byte per second, the transfer ends when less arrives over low_speed_time_s
    // seconds.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.low_speed_time_s);
  }
  if (options.on_progress) {
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &options);
    // Progress callbacks stay off until NOPROGRESS is cleared.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }
  if (options.http_1_0)
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  else if (options.http_1_1)
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  if (!options.user_agent.empty())
    curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
  const std::string method = options.method.empty() ? "GET" : options.method;
  // libcurl would turn a GET with a body into a POST.
  if (method != "GET" || !options.body.empty())
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  // A HEAD answer has no body, whatever its Content-Length says.
  if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (options.max_redirects > 0) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, options.max_redirects);
    const bool from_https = options.url.compare(0, 8, "https://") == 0;
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, from_https ? "https" : "http,https");
  }
  if (!options.body.empty()) {
    // The size is given explicitly, so a body with zero bytes inside is sent whole. libcurl reads
    // the body from options during the perform.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, options.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(options.body.size()));
  }

  CURLcode result = curl_easy_perform(curl);
  long code = 0;
  // The code stays 0 when no response arrived.
  if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK)
    response_code_ = code;

  // The handle keeps pointers to the lists until it is reset.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_RESOLVE, nullptr);
  curl_slist_free_all(headers);
  curl_slist_free_all(resolve);
  // HttpResult uses libcurl's numbers, so the code passes through unchanged.
  return static_cast<int>(result);
}

std::string HttpTransfer::ResultText(int result) {
  return curl_easy_strerror(static_cast<CURLcode>(result));
}

// Must run once before any handle is made, since libcurl's global set-up is not thread-safe.
bool HttpGlobalInit() { return curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK; }
void HttpGlobalCleanup() { curl_global_cleanup(); }

}  // namespace jrn::platform
