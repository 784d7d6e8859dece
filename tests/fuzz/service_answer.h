// Answers every HTTP request of the process with one fuzz input, so the
// callers of the platform's services read it as the service's answer.
#ifndef TESTS_FUZZ_SERVICE_ANSWER_H_
#define TESTS_FUZZ_SERVICE_ANSWER_H_

#include <string>

#include "Common/Utils/Deployment.h"
#include "platform/http/http_transfer.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/quiet_log.h"

namespace fuzz {

inline void AnswerEveryRequest(const std::string& body, const std::string& header_lines,
                               long status = 200) {
  QuietLog();
  static bool deployed = [] {
    Deployment d;
    d.api_hosts = {StringA("api.test"), StringA("user.test")};
    d.api_test_hosts = d.api_hosts;
    d.channel_host = StringA("api.test");
    d.update_host = StringA("api.test");
    d.httpdns_addresses = {StringA("127.0.0.9")};
    d.httpdns_account_id = StringA("123456");
    d.httpdns_secret = StringA("secret");
    SetDeployment(d);
    return true;
  }();
  (void)deployed;
  jrn::platform::SetHttpTransferHookForTesting(
      [body, header_lines, status](const jrn::platform::HttpTransferOptions& options,
                                   const jrn::platform::HttpSink& on_body,
                                   const jrn::platform::HttpSink& on_header, long* code) {
        // Nothing from an answer reaches the next request's address or
        // headers as a line break.
        FUZZ_CHECK(options.url.find_first_of("\r\n ") == std::string::npos);
        *code = status;
        if (on_header) {
          std::string lines = "HTTP/1.1 " + std::to_string(status) + " OK\r\n" + header_lines;
          size_t at = 0;
          while (at < lines.size()) {
            size_t end = lines.find('\n', at);
            end = end == std::string::npos ? lines.size() : end + 1;
            if (on_header(lines.data() + at, end - at) != end - at)
              return int{jrn::platform::HTTP_WRITE_ERROR};
            at = end;
          }
          if (on_header("\r\n", 2) != 2) return int{jrn::platform::HTTP_WRITE_ERROR};
        }
        if (on_body && !body.empty() && on_body(body.data(), body.size()) != body.size())
          return int{jrn::platform::HTTP_WRITE_ERROR};
        return int{jrn::platform::HTTP_OK};
      });
}

}  // namespace fuzz

#endif  // TESTS_FUZZ_SERVICE_ANSWER_H_
