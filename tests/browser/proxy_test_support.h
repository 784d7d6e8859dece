// Sockets and helper processes for the loopback proxy's tests.
#ifndef JRN_TESTS_BROWSER_PROXY_TEST_SUPPORT_H_
#define JRN_TESTS_BROWSER_PROXY_TEST_SUPPORT_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace jrn::browser_test {

int ConnectLoopback(int port, const std::string& address = "127.0.0.1");
void SendAll(int fd, const std::string& bytes);
// Reads until |until| appears, the peer closes, or a generous hang guard.
std::string ReadUntil(int fd, const std::string& until = "", int guard_ms = 20000);
std::string StatusLine(const std::string& response);

// proxy_client_helper beside the test program (its real path).
std::string ClientHelperPath();

// Runs the helper (or |program|, a copy of it) with |args| as our child and
// returns what it printed (one line, without its end).
std::string RunClientHelper(const std::vector<std::string>& args,
                            const std::string& program = "");

// The helper in --flood mode: its connections stay until Stop (or the
// destructor) ends its standard input.
class ClientFlood {
 public:
  ~ClientFlood() { Stop(); }
  // True once it said "ready".
  bool Start(const std::vector<std::string>& args);
  void Stop();

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

}  // namespace jrn::browser_test

#endif  // JRN_TESTS_BROWSER_PROXY_TEST_SUPPORT_H_
