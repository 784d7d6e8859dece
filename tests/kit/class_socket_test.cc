// Messages from other processes by window class: a peer of the same user
// is heard, a peer of another user is not, malformed datagrams are dropped.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/kit/class_socket.h"
#include "tests/kit/kit_test_support.h"

using namespace jrn::kit;

namespace {

constexpr char16_t kClass[] = u"DlgMainBA9C3BC0_DOVUVUZI";

// Runs |body| in a child process (optionally as |uid|) and waits for it.
template <typename F>
int InChild(F body, int uid = -1) {
  pid_t pid = fork();
  if (pid == 0) {
    if (uid >= 0 && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(3);
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  PumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; });
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

class ClassSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SetUpKit()) GTEST_SKIP() << "no X display";
    char dir[] = "/tmp/kit-runtime-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    runtime_ = dir;
    chmod(dir, 0755);
    setenv("XDG_RUNTIME_DIR", dir, 1);
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + runtime_ + "'";
    if (!runtime_.empty()) EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  bool Heard(const TestDlg& dlg, UINT message) {
    for (const auto& m : dlg.received) if (m.message == message) return true;
    return false;
  }
  std::string runtime_;
};

TEST_F(ClassSocketTest, APeerOfTheSameUserReachesTheWindowByClass) {
  EXPECT_FALSE(FindWindowClass(kClass));
  EXPECT_FALSE(PostMessageToClass(kClass, 7028, 2, 0));
  TestDlg dlg(u"main.xml", kClass);
  ASSERT_TRUE(dlg.Create(nullptr, u"main", 0, 0));
  EXPECT_TRUE(FindWindowClass(kClass));
  struct stat st;
  ASSERT_EQ(stat(ClassSocketFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(InChild([] { return PostMessageToClass(kClass, 7028, 2, 0); }), 0);
  ASSERT_TRUE(PumpUntil([&] { return Heard(dlg, 7028); }));
  EXPECT_EQ(dlg.received.back().wparam, 2u);
}

TEST_F(ClassSocketTest, PeersOfAnotherUserAndMalformedDatagramsAreDropped) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TestDlg dlg(u"main.xml", kClass);
  ASSERT_TRUE(dlg.Create(nullptr, u"main", 0, 0));
  std::string path = ClassSocketPath(kClass);
  std::string folder = ClassSocketFolder();
  // Blocked by the folder's mode first of all.
  EXPECT_EQ(InChild([] { return PostMessageToClass(kClass, 7029, 2, 0); }, 65534), 1);
  // Even with the way opened, the receiver refuses the other user.
  chmod(folder.c_str(), 0777);
  chmod(path.c_str(), 0777);
  EXPECT_EQ(InChild([&] {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    uint64_t d[3] = {7029, 2, 0};
    return sendto(fd, d, sizeof(d), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 24;
  }, 65534), 0);
  chmod(folder.c_str(), 0700);
  // Same user, but malformed or not a message peers may send.
  EXPECT_EQ(InChild([&] {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    char small[5] = {1, 2, 3, 4, 5};
    uint64_t big[4] = {7031, 0, 0, 0};
    sendto(fd, small, sizeof(small), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    sendto(fd, big, sizeof(big), 0, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    return PostMessageToClass(kClass, 0x10, 9999, 0) &&     // WM_CLOSE: refused
           PostMessageToClass(kClass, 1145, 1234, 0) &&     // pointer message: refused
           PostMessageToClass(kClass, 2135, 0, 0);          // the updater's exit
  }), 0);
  ASSERT_TRUE(PumpUntil([&] { return Heard(dlg, 2135); }));
  PumpFor(100);
  EXPECT_FALSE(Heard(dlg, 7029));
  EXPECT_FALSE(Heard(dlg, 7031));
  EXPECT_FALSE(Heard(dlg, 1145));
  EXPECT_FALSE(Heard(dlg, WM_CLOSE));
}

TEST_F(ClassSocketTest, AnUnsafeFolderIsNotUsed) {
  std::string folder = runtime_ + "/jrn-kit";
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  chmod(folder.c_str(), 0777);
  EXPECT_EQ(ClassSocketFolder(), "");
  TestDlg dlg(u"main.xml", kClass);
  ASSERT_TRUE(dlg.Create(nullptr, u"main", 0, 0));  // the window works, unreachable
  EXPECT_FALSE(PostMessageToClass(kClass, 7028, 2, 0));
}
