// The single-instance lock and named events, across real processes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "platform/os/instance_lock.h"
#include "platform/os/named_event.h"
#include "platform/os/user_runtime_folder.h"
#include "tests/support/temp_dir.h"

namespace jrn::platform {
namespace {

constexpr char16_t kName[] = u"D3D1278A7268465999967F23C7D2644_DOVUVUZI";

class NamedObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chmod(runtime_.path().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
  }
  void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }

  // Runs |body| in a child; returns its exit code.
  template <typename Body>
  static int InChild(Body body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A child that claims the instance and holds the claim until
  // |*release_fd| is closed. Returns once the child has tried; |*claimed|
  // tells whether it got the claim.
  static pid_t StartHolder(int* release_fd, bool* claimed) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      close(release[1]);
      const char got = ClaimInstance(kName) == InstanceClaim::kFirst ? 'y' : 'n';
      (void)!write(ready[1], &got, 1);
      char byte;
      (void)!read(release[0], &byte, 1);
      _exit(0);
    }
    close(release[0]);
    close(ready[1]);
    char got = 0;
    *claimed = read(ready[0], &got, 1) == 1 && got == 'y';
    close(ready[0]);
    *release_fd = release[1];
    return pid;
  }

  test::TempDir runtime_;
};

TEST_F(NamedObjectsTest, ASecondClaimWhileTheFirstLivesSeesItRunning) {
  int release = -1;
  bool claimed = false;
  const pid_t holder = StartHolder(&release, &claimed);
  ASSERT_GT(holder, 0);
  EXPECT_TRUE(claimed);

  EXPECT_EQ(InChild([] { return static_cast<int>(ClaimInstance(kName)); }),
            static_cast<int>(InstanceClaim::kAlreadyRunning));

  close(release);
  waitpid(holder, nullptr, 0);
  // The claim went with its process: nothing stale is left behind.
  EXPECT_EQ(InChild([] { return static_cast<int>(ClaimInstance(kName)); }),
            static_cast<int>(InstanceClaim::kFirst));
}

TEST_F(NamedObjectsTest, AClaimEndsWithAKilledHolder) {
  int release = -1;
  bool claimed = false;
  const pid_t holder = StartHolder(&release, &claimed);
  ASSERT_GT(holder, 0);
  ASSERT_TRUE(claimed);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_EQ(InChild([] { return static_cast<int>(ClaimInstance(kName)); }),
            static_cast<int>(InstanceClaim::kFirst));
}

// The launcher gives its claim up while it still runs, before it starts
// the updater; another process can then take it, and the giving process
// can no longer be seen as running.
TEST_F(NamedObjectsTest, AReleasedClaimCanBeTakenWhileItsHolderStillRuns) {
  int verdict[2];
  ASSERT_EQ(pipe(verdict), 0);
  const int code = InChild([&] {
    close(verdict[0]);
    if (ClaimInstance(kName) != InstanceClaim::kFirst) return 1;
    const int before = InChild([] { return static_cast<int>(ClaimInstance(kName)); });
    ReleaseInstance(kName);
    ReleaseInstance(kName);  // a second release finds nothing to give up
    ReleaseInstance(u"another name");
    const int after = InChild([] { return static_cast<int>(ClaimInstance(kName)); });
    const char bytes[2] = {static_cast<char>(before), static_cast<char>(after)};
    (void)!write(verdict[1], bytes, 2);
    return 0;
  });
  close(verdict[1]);
  char bytes[2] = {-1, -1};
  ASSERT_EQ(read(verdict[0], bytes, 2), 2);
  close(verdict[0]);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(bytes[0], static_cast<char>(InstanceClaim::kAlreadyRunning));
  EXPECT_EQ(bytes[1], static_cast<char>(InstanceClaim::kFirst));
}

TEST_F(NamedObjectsTest, ReleasingWhatWasNeverClaimedChangesNothing) {
  int release = -1;
  bool claimed = false;
  const pid_t holder = StartHolder(&release, &claimed);
  ASSERT_GT(holder, 0);
  ASSERT_TRUE(claimed);
  // Only this process's own descriptor could be given up: another's claim stays.
  EXPECT_EQ(InChild([] {
              ReleaseInstance(kName);
              return static_cast<int>(ClaimInstance(kName));
            }),
            static_cast<int>(InstanceClaim::kAlreadyRunning));
  close(release);
  waitpid(holder, nullptr, 0);
}

TEST_F(NamedObjectsTest, AProgramStartedByTheHolderDoesNotInheritTheClaim) {
  // The holder starts a long-lived program and ends; the program must not
  // keep later launchers out (an updater outlives the launcher).
  const int code = InChild([] {
    if (ClaimInstance(kName) != InstanceClaim::kFirst) return 1;
    int exec_done[2];
    if (pipe2(exec_done, O_CLOEXEC) != 0) return 2;
    if (fork() == 0) {
      execl("/bin/sleep", "sleep", "3", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The pipe closes when the program has replaced the forked copy.
    close(exec_done[1]);
    char byte;
    (void)!read(exec_done[0], &byte, 1);
    return 0;
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(InChild([] { return static_cast<int>(ClaimInstance(kName)); }),
            static_cast<int>(InstanceClaim::kFirst));
}

TEST_F(NamedObjectsTest, AFolderOthersCanEnterIsNotTrusted) {
  const std::string folder = runtime_.path() + "/jrn-objects";
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  EXPECT_EQ(UserRuntimeFolder("jrn-objects"), "");
  EXPECT_EQ(ClaimInstance(kName), InstanceClaim::kFailed);
}

TEST(SafeObjectFileNameTest, KeepsPlainNamesAndEscapesTheRest) {
  struct Case {
    std::u16string name;
    std::string file;
  } cases[] = {
      {u"vornminirun_exit_event", "vornminirun_exit_event"},
      {u"a/../b", "a%2F..%2Fb"},
      {u"..", "%2E."},
      {u"渠道", "%E6%B8%A0%E9%81%93"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeObjectFileName(c.name), c.file);
}

TEST_F(NamedObjectsTest, ASignalReachesTheWaiterOfThatNameOnly) {
  EXPECT_FALSE(SignalNamedEvent(u"vornminirun_exit_event"));  // nobody waits

  auto waiter = NamedEventWaiter::Create(u"vornminirun_exit_event");
  ASSERT_NE(waiter, nullptr);
  EXPECT_EQ(NamedEventWaiter::Create(u"vornminirun_exit_event"), nullptr);
  EXPECT_FALSE(waiter->Wait(50));

  EXPECT_EQ(InChild([] { return SignalNamedEvent(u"other_event") ? 1 : 0; }), 0);
  EXPECT_FALSE(waiter->Wait(50));
  EXPECT_EQ(InChild([] { return SignalNamedEvent(u"vornminirun_exit_event") ? 1 : 0; }), 1);
  EXPECT_TRUE(waiter->Wait(2000));

  waiter.reset();
  EXPECT_FALSE(SignalNamedEvent(u"vornminirun_exit_event"));
}

TEST_F(NamedObjectsTest, AnEventLeftByADeadWaiterCanBeMadeAgain) {
  EXPECT_EQ(InChild([] {
              // Ends without its destructor, leaving the socket file.
              auto* leaked = NamedEventWaiter::Create(u"vornminirun_exit_event").release();
              return leaked ? 0 : 1;
            }),
            0);
  auto waiter = NamedEventWaiter::Create(u"vornminirun_exit_event");
  ASSERT_NE(waiter, nullptr);
  EXPECT_TRUE(SignalNamedEvent(u"vornminirun_exit_event"));
  EXPECT_TRUE(waiter->Wait(2000));
}

}  // namespace
}  // namespace jrn::platform
