/*
 * Posts a report form to an https collector with redirects off and the caller's time limits and
 * cancel flag, keeping at most the first 4096 bytes of the answer. UploadReport refuses a
 * non-https URL or an empty body before any transfer starts, then checks the transfer result, then
 * the status; only a 2xx is accepted, and the first line of its answer becomes the detail.
 * UrlForLog cuts a URL down to scheme and host for the log.
 */
#include "BugReport/report_upload.h"

#include "Common/Utils/HttpRequest.h"
#include "platform/http/http_transfer.h"

namespace jrn::bugreport {
namespace {

// The collector answers with a short id ("CrashID=bp-..."); more is not read.
constexpr size_t kMaxAnswerBytes = 4096;

std::string FirstLine(const std::string& text) {
  // Cuts at the first CR or LF, turns control bytes into '?' and keeps at most 200 bytes, so the
  // collector's answer stays one short log line.
  std::string line = text.substr(0, text.find_first_of("\r\n"));
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return line.substr(0, 200);
}

}  // namespace

std::string UrlForLog(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return "(not a URL)";
  const size_t end = url.find_first_of("/?#", scheme + 3);
  std::string authority = url.substr(scheme + 3, end == std::string::npos ? end : end - scheme - 3);
  // user:password@host never reaches the log.
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  return url.substr(0, scheme) + "://" + authority;
}

UploadOutcome UploadReport(const std::string& url, const Form& form, const UploadLimits& limits,
                           const std::atomic<bool>* cancel) {
  UploadOutcome outcome;
  if (url.rfind("https://", 0) != 0) {
    outcome.detail = "the upload URL is not https";
    return outcome;
  }
  if (form.body.empty()) {
    outcome.detail = "nothing to send";
    return outcome;
  }
  platform::HttpTransferOptions options = net::DeploymentTransferOptions(url);
  options.method = "POST";
  options.body = form.body;
  options.headers = {"Content-Type: " + form.content_type, "Expect:"};
  options.connect_timeout_ms = limits.connect_timeout_ms;
  options.total_timeout_ms = limits.total_timeout_ms;
  options.low_speed_time_s = limits.low_speed_time_s;
  options.http_1_1 = true;
  options.max_redirects = 0;
  if (cancel) options.on_progress = [cancel](uint64_t, uint64_t) { return !cancel->load(); };

  std::string answer;
  platform::HttpTransfer transfer;
  const int result = transfer.Perform(
      options,
      [&answer](const char* data, size_t size) {
        if (answer.size() < kMaxAnswerBytes)
          answer.append(data, std::min(size, kMaxAnswerBytes - answer.size()));
        return size;
      },
      nullptr);
  const long status = transfer.response_code();
  if (result != platform::HTTP_OK) {
    outcome.detail = platform::HttpTransfer::ResultText(result);
    return outcome;
  }
  // Checked apart from other statuses because max_redirects is 0: a 3xx means the collector
  // pointed elsewhere and the report was not taken.
  if (status >= 300 && status < 400) {
    outcome.detail = "HTTP " + std::to_string(status) + " (a redirect; not followed)";
    return outcome;
  }
  if (status < 200 || status >= 300) {
    outcome.detail = "HTTP " + std::to_string(status);
    return outcome;
  }
  outcome.accepted = true;
  outcome.detail = FirstLine(answer);
  return outcome;
}

}  // namespace jrn::bugreport
