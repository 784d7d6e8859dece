// A WebSocket echo server on a loopback address for the proxy's upgrade
// tests: a handshake for "/echo" switches protocols and sends every message
// back; anything else is answered 403. Each connection on a thread of its own.
#ifndef JRN_TESTS_BROWSER_WEBSOCKET_ECHO_SERVER_H_
#define JRN_TESTS_BROWSER_WEBSOCKET_ECHO_SERVER_H_

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace jrn::browser_test {

class WebSocketEchoServer {
 public:
  WebSocketEchoServer() = default;
  ~WebSocketEchoServer();  // Stop()s
  WebSocketEchoServer(const WebSocketEchoServer&) = delete;
  WebSocketEchoServer& operator=(const WebSocketEchoServer&) = delete;

  bool Start(const std::string& address = "127.0.0.1");
  void Stop();
  int port() const { return port_; }

  // Request heads as received, and the messages echoed.
  std::vector<std::string> Heads() const;
  std::vector<std::string> Messages() const;

  // The Sec-WebSocket-Accept value for |key| (RFC 6455).
  static std::string AcceptFor(const std::string& key);

 private:
  void AcceptLoop();
  void Serve(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  mutable std::mutex lock_;
  std::vector<std::thread> workers_;
  std::vector<int> open_;
  std::vector<std::string> heads_;
  std::vector<std::string> messages_;
};

// One frame as a client sends it (masked); |opcode| 1 is text.
std::string ClientFrame(const std::string& payload, int opcode = 1);
// The payload of the first whole unmasked frame in |bytes|, or nothing
// when it has none yet.
bool ReadServerFrame(const std::string& bytes, std::string* payload);

}  // namespace jrn::browser_test

#endif  // JRN_TESTS_BROWSER_WEBSOCKET_ECHO_SERVER_H_
