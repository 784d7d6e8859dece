#include "tests/browser/proxy_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>

namespace jrn::browser_test {

namespace {

// Forks |args| (helper arguments) with pipes on its standard input and
// output; the child's pid.
pid_t SpawnHelper(const std::vector<std::string>& args, int* in, int* out,
                  std::string program = "") {
  int to_child[2];
  int from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0) return -1;
  if (pipe2(from_child, O_CLOEXEC) != 0) return -1;
  if (program.empty()) program = ClientHelperPath();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  *in = to_child[1];
  *out = from_child[0];
  return pid;
}

}  // namespace

int ConnectLoopback(int port, const std::string& address) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

std::string ReadUntil(int fd, const std::string& until, int guard_ms) {
  std::string data;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(guard_ms);
  char buffer[4096];
  while (std::chrono::steady_clock::now() < end) {
    if (!until.empty() && data.find(until) != std::string::npos) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

std::string StatusLine(const std::string& response) {
  return response.substr(0, response.find("\r\n"));
}

std::string ClientHelperPath() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return "";
  std::string dir(self, static_cast<size_t>(n));
  dir.resize(dir.rfind('/'));
  char* real = realpath((dir + "/proxy_client_helper").c_str(), nullptr);
  if (!real) return "";
  std::string path(real);
  free(real);
  return path;
}

std::string RunClientHelper(const std::vector<std::string>& args, const std::string& program) {
  int in = -1;
  int out = -1;
  pid_t pid = SpawnHelper(args, &in, &out, program);
  if (pid < 0) return "";
  close(in);
  std::string text = ReadUntil(out, "", 30000);  // until the helper (and an orphan) ends
  close(out);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    text += "(exit " + std::to_string(WEXITSTATUS(status)) + ")";
  }
  return text;
}

bool ClientFlood::Start(const std::vector<std::string>& args) {
  pid_ = SpawnHelper(args, &in_, &out_);
  return pid_ > 0 && ReadUntil(out_, "ready\n", 30000).find("ready") != std::string::npos;
}

void ClientFlood::Stop() {
  if (in_ >= 0) close(in_);
  in_ = -1;
  if (pid_ > 0) {
    // An orphaned flood sees the same end of input and leaves by itself.
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  if (out_ >= 0) close(out_);
  out_ = -1;
}

}  // namespace jrn::browser_test
