// Shared set-up of the user-management tests: a temporary system root with a
// user-management database (administrator ADMIN, user MARIO with the right to
// CER2023, programs CER2023 and DEVADU), and helpers for child processes.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/sysroot.h"
#include "platform/system.h"
#include "platform/usermgmt/um_admin.h"
#include "platform/usermgmt/user_management.h"

extern char** environ;

namespace qorvan::platform::testing_um {

inline constexpr const char* kData = "D:\\MERA-STD";
inline constexpr const char* kCode = "123456";

// A child process.  Child(body) forks and runs `body` (which must not touch
// SQLite: a connection must never cross a fork); Child(mode, arg) runs this
// test program again as a helper (the UmHelper test, um_helper.cpp) with
// QV_UM_HELPER=mode and QV_UM_ARG=arg, so it starts with a clean process.
// The child reports one byte back through a pipe (QV_UM_FD in a helper).
class Child {
 public:
  explicit Child(std::function<int(Child&)> body) {
    if (pipe(fds_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds_[0]);
      _exit(body(*this));
    }
    close(fds_[1]);
  }
  Child(const std::string& mode, const std::string& arg) {
    if (pipe(fds_) != 0) return;
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.push_back(*e);
    env_text.push_back("QV_UM_HELPER=" + mode);
    env_text.push_back("QV_UM_ARG=" + arg);
    env_text.push_back("QV_UM_FD=" + std::to_string(fds_[1]));
    std::vector<char*> envp;
    for (std::string& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=UmHelper.Run";
    char* argv[] = {self.data(), filter.data(), nullptr};
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_ = fork();
    if (pid_ == 0) {
      close(fds_[0]);
      dup2(devnull, 1);
      execve(self.c_str(), argv, envp.data());
      _exit(127);
    }
    close(devnull);
    close(fds_[1]);
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) Kill();
    close(fds_[0]);
  }
  pid_t pid() const { return pid_; }
  // In a forked child: tells the parent one byte.
  void Signal(char c) { (void)!write(fds_[1], &c, 1); }
  // In the parent: the byte the child sent ('\0' when it ended first).
  char Wait() {
    char c = 0;
    return read(fds_[0], &c, 1) == 1 ? c : '\0';
  }
  void Kill() {
    kill(pid_, SIGKILL);
    Reap();
  }
  int Reap() {
    int st = 0;
    waitpid(pid_, &st, 0);
    reaped_ = true;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

 private:
  int fds_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// The pid of a process that has ended (and been reaped).
inline uint32_t DeadPid() {
  Child c([](Child&) { return 0; });
  c.Reap();
  return static_cast<uint32_t>(c.pid());
}

class UmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-um-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    setenv("QORVAN_SYSROOT", root_.c_str(), 1);
    ASSERT_TRUE(admin_.Create(kData, kCode, "ADMIN", "Adm1n!pw")) << admin_.LastError();
    UmProgramRow cer;
    cer.key = "CER";
    cer.year = "2023";
    cer.name = "CU 2023";
    cer.id = 46;
    cer.icon16x16 = "iVBORw0KGgo=";
    cer.drive = "C:";
    cer.archive_drive = "D:";
    cer.complete_path = "C:\\MERA-STD\\2023\\CU-2023";
    UmProgramRow dev;
    dev.key = "DEVADU";
    dev.name = "Archivi comuni";
    dev.id = 16;
    ASSERT_TRUE(admin_.AddProgram(cer) && admin_.AddProgram(dev)) << admin_.LastError();
    UmUserSpec mario;
    mario.name = "MARIO";
    mario.alias = "MR";
    mario.password = "pw-mario";
    ASSERT_TRUE(admin_.AddUser(mario, &mario_)) << admin_.LastError();
    ASSERT_TRUE(admin_.GrantProgram(mario_, "CER2023")) << admin_.LastError();
  }
  void TearDown() override {
    SetClockForTesting(nullptr);
    std::filesystem::remove_all(root_);
  }

  // A service initialised on the test database and logged in as `user`.
  std::unique_ptr<UserManagement> Service(const std::string& user = "",
                                          const std::string& password = "") {
    auto um = std::make_unique<UserManagement>();
    EXPECT_TRUE(um->Initialize(kData, kCode)) << um->LastError();
    if (!user.empty()) {
      EXPECT_TRUE(um->Login(user, password)) << um->LastError();
    }
    return um;
  }
  std::string LockHost(const std::string& name) {
    return HostPath(std::string(kData) + "\\Utenti\\Lock\\" + name);
  }

  std::string root_;
  UserManagementAdmin admin_;
  int16_t mario_ = 0;
};

}  // namespace qorvan::platform::testing_um
