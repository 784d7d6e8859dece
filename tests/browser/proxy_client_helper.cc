// A client of the loopback proxy run as a process of its own, so tests can
// be another user, a process that is not the proxy's child, a child that
// runs a given program, or one that hands its socket to the proxy's
// process first (over a unix socket or a session-bus call).
//
//   proxy_client_helper --port P (--head TEXT | --socks USER:PASS|- --target HOST:PORT)
//       [--uid U] [--orphan] [--pass-unix PATH | --pass-dbus ADDRESS[#NAME]] [--flood N]
//
// Prints the answer's status line ("closed" when the proxy closed without
// a byte). With --socks it speaks SOCKS5 instead ("-": no credentials
// offered) and prints "socks <reply code>", "socks no method" or "socks
// refused". --pass-dbus with #NAME hands the socket to that bus name in a
// Peer.Ping call (any GDBus connection takes it in) instead of the test's
// holder. --flood N keeps N connections open, each having sent TEXT
// (reopening those the proxy ends, a few times a second), prints "ready"
// and holds them until standard input ends.
#include <arpa/inet.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/browser/proxy_test_support.h"

namespace {

using jrn::browser_test::SendAll;

int ConnectProxy(int port) { return jrn::browser_test::ConnectLoopback(port); }

std::string StatusLine(int fd) {
  std::string data;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buffer[1024];
  while (data.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  if (data.empty()) return "closed";
  return data.substr(0, data.find("\r\n"));
}

// SCM_RIGHTS to whoever listens at |path|; waits for its one-byte "held".
bool PassOverUnixSocket(int fd, const std::string& path) {
  int unix_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
  if (connect(unix_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return false;
  char byte = 'x';
  iovec io{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
  bool ok = sendmsg(unix_fd, &message, 0) == 1 && recv(unix_fd, &byte, 1, 0) == 1;
  close(unix_fd);
  return ok;
}

// A session-bus call carrying the socket, as any peer on the bus may make.
bool PassOverSessionBus(int fd, std::string address) {
  std::string name;
  if (size_t hash = address.find('#'); hash != std::string::npos) {
    name = address.substr(hash + 1);
    address.resize(hash);
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "bus: %s\n", error->message);
    g_error_free(error);
    return false;
  }
  GUnixFDList* fds = g_unix_fd_list_new();
  g_unix_fd_list_append(fds, fd, nullptr);
  GVariant* reply =
      name.empty()
          ? g_dbus_connection_call_with_unix_fd_list_sync(
                bus, "jrn.test.Holder", "/jrn/test/Holder", "jrn.test.Holder", "Hold",
                g_variant_new("(h)", 0), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, fds, nullptr,
                nullptr, &error)
          : g_dbus_connection_call_with_unix_fd_list_sync(
                bus, name.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                G_DBUS_CALL_FLAGS_NONE, 10000, fds, nullptr, nullptr, &error);
  g_object_unref(fds);
  if (reply) g_variant_unref(reply);
  if (error) {
    std::fprintf(stderr, "call: %s\n", error->message);
    g_error_free(error);
  }
  g_object_unref(bus);
  return reply != nullptr;
}

bool ReadExactly(int fd, char* out, size_t size) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  size_t got = 0;
  while (got < size && std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = recv(fd, out + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return got == size;
}

// A SOCKS5 CONNECT to |target| ("host:port"), with |credentials|
// ("user:pass") or none ("-").
std::string AskSocks(int fd, const std::string& credentials, const std::string& target) {
  const bool with = credentials != "-";
  SendAll(fd, with ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3));
  char method[2];
  if (!ReadExactly(fd, method, 2)) return "closed";
  if (static_cast<unsigned char>(method[1]) == 0xff) return "socks no method";
  if (method[1] == 2) {
    const size_t colon = credentials.find(':');
    const std::string user = credentials.substr(0, colon);
    const std::string pass = credentials.substr(colon + 1);
    SendAll(fd, std::string(1, 1) + static_cast<char>(user.size()) + user +
                    static_cast<char>(pass.size()) + pass);
    char status[2];
    if (!ReadExactly(fd, status, 2)) return "closed";
    if (status[1] != 0) return "socks refused";
  }
  const size_t colon = target.rfind(':');
  const std::string host = target.substr(0, colon);
  const int port = std::atoi(target.c_str() + colon + 1);
  SendAll(fd, std::string("\x05\x01\x00\x03", 4) + static_cast<char>(host.size()) + host +
                  static_cast<char>(port >> 8) + static_cast<char>(port & 0xff));
  char reply[10];
  if (!ReadExactly(fd, reply, 10)) return "closed";
  return "socks " + std::to_string(static_cast<unsigned char>(reply[1]));
}

int Flood(int port, const std::string& head, int count) {
  std::vector<int> fds(static_cast<size_t>(count), -1);
  auto open_missing = [&] {
    for (int& fd : fds) {
      if (fd >= 0) continue;
      fd = ConnectProxy(port);
      if (fd >= 0) SendAll(fd, head);
    }
  };
  open_missing();
  std::printf("ready\n");
  std::fflush(stdout);
  // Ended ones come back a few times a second (the attack did every 15 s).
  auto next_round = std::chrono::steady_clock::now();
  for (;;) {
    std::vector<pollfd> p{{0, POLLIN, 0}};
    for (int fd : fds) p.push_back({fd, POLLIN, 0});
    if (poll(p.data(), p.size(), 200) < 0) continue;
    if (p[0].revents) break;  // standard input ended
    for (size_t i = 1; i < p.size(); ++i) {
      if (!p[i].revents) continue;
      char buffer[512];
      if (recv(fds[i - 1], buffer, sizeof(buffer), MSG_DONTWAIT) > 0) continue;
      close(fds[i - 1]);
      fds[i - 1] = -1;
    }
    if (std::chrono::steady_clock::now() >= next_round) {
      open_missing();
      next_round = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  int uid = -1;
  int flood = 0;
  bool orphan = false;
  std::string head, pass_unix, pass_dbus, socks, target;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--port") port = std::atoi(value), ++i;
    else if (arg == "--head") head = value, ++i;
    else if (arg == "--uid") uid = std::atoi(value), ++i;
    else if (arg == "--flood") flood = std::atoi(value), ++i;
    else if (arg == "--pass-unix") pass_unix = value, ++i;
    else if (arg == "--pass-dbus") pass_dbus = value, ++i;
    else if (arg == "--socks") socks = value, ++i;
    else if (arg == "--target") target = value, ++i;
    else if (arg == "--orphan") orphan = true;
  }
  if (uid >= 0 && setuid(static_cast<uid_t>(uid)) != 0) return 2;
  if (orphan) {
    // Left to init (or the nearest subreaper): no child of the proxy's.
    const pid_t parent = getpid();
    if (fork() != 0) _exit(0);
    for (int i = 0; i < 5000 && getppid() == parent; ++i) usleep(1000);
  }
  if (flood > 0) return Flood(port, head, flood);
  int fd = ConnectProxy(port);
  if (fd < 0) return 3;
  if (!pass_unix.empty() && !PassOverUnixSocket(fd, pass_unix)) return 4;
  if (!pass_dbus.empty() && !PassOverSessionBus(fd, pass_dbus)) return 5;
  if (!socks.empty()) {
    std::printf("%s\n", AskSocks(fd, socks, target).c_str());
    close(fd);
    return 0;
  }
  SendAll(fd, head);
  std::printf("%s\n", StatusLine(fd).c_str());
  close(fd);
  return 0;
}
