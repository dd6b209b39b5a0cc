// Shared set-up of the framework user-management tests: one emulated
// workstation in a temporary system root, installed as the installer lays it
// out (registry root MERA-STD for C: and D:, DrvUte.ini / drvArc.ini in
// C:\MERA-STD, the access code in qorvan.ini, a user-management database on
// D:\MERA-STD with the administrator ADMIN, the user MARIO granted CER2023,
// and the programs CER2023 and DEVADU), the current directory in the program
// folder, message boxes and the process end recorded, and a second real
// process (this test program started again as the helper of users_helper.cpp).
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup_hook.h"
#include "framework/archive/framework_reset.h"
#include "framework/util/numbered_messages.h"
#include "framework/archive/keyed_operations.h"
#include "framework/dictionary/descriptors.h"
#include "framework/users/user_management.h"
#include "framework/users/activity_log.h"
#include "framework/users/registry_access.h"
#include "framework/users/program_start_end.h"
#include "framework/util/framework_hooks.h"
#include "framework/util/run_context.h"

#include "framework/util/run_folders.h"
#include "platform/fs.h"
#include "platform/msgbox.h"
#include "platform/sysroot.h"
#include "platform/system.h"
#include "platform/usermgmt/um_admin.h"

extern char** environ;

namespace qorvan::testing_users {

inline constexpr const char* kData = "D:\\MERA-STD";
inline constexpr const char* kCode = "123456";
inline constexpr const char* kProgramDir = "C:\\MERA-STD\\2023\\CU-2023";
inline constexpr const char* kRootPathKey =
    "SOFTWARE\\AutoSetupInfo_Unif\\InstalledProcInfo\\RootPath";
inline constexpr const char* kLockFolder = "D:\\MERA-STD\\Utenti\\Lock";
// The declaration key the lock tests fight over (a taxpayer key).
inline constexpr const char* kSharedKey = "RSSMRA80A01H501U ";
// "PNG" header bytes as the icon.
inline constexpr const char* kIconBase64 = "iVBORw0KGgo=";

struct Box {
  std::string text;
  int style;
};

// The process-wide state every test starts from and leaves behind.
inline void ResetRunState() { ResetFrameworkForTesting(); }

// What a process of the workstation sets before it starts a run: the current
// directory in the program folder, the title, the run folders, the start-up hook.
inline void PrepareWorkstation() {
  platform::SetCurrentDirectoryForTesting(kProgramDir);
  platform::SetProgramTitle("CU 2023");
  SetRunFolders("MERA-STD");
  Hooks().startup = [] { RunStartupHook(); };
}

// A second process: this test program run again with QV_USR_HELPER=mode and
// QV_USR_ARG=arg (the UsersHelper test).  It reports bytes through one pipe
// and takes command bytes through another.
class Helper {
 public:
  Helper(const std::string& mode, const std::string& arg) {
    if (pipe(report_) != 0 || pipe(command_) != 0) return;
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.push_back(*e);
    env_text.push_back("QV_USR_HELPER=" + mode);
    env_text.push_back("QV_USR_ARG=" + arg);
    env_text.push_back("QV_USR_REPORT=" + std::to_string(report_[1]));
    env_text.push_back("QV_USR_COMMAND=" + std::to_string(command_[0]));
    std::vector<char*> envp;
    for (std::string& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=UsersHelper.Run";
    char* argv[] = {self.data(), filter.data(), nullptr};
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_ = fork();
    if (pid_ == 0) {
      close(report_[0]);
      close(command_[1]);
      dup2(devnull, 1);
      dup2(devnull, 2);
      execve(self.c_str(), argv, envp.data());
      _exit(127);
    }
    close(devnull);
    close(report_[1]);
    close(command_[0]);
  }
  ~Helper() {
    if (pid_ > 0 && !reaped_) Kill();
    close(report_[0]);
    close(command_[1]);
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // The next byte the helper reports ('\0' when it ended first).
  char Wait() {
    char c = 0;
    return read(report_[0], &c, 1) == 1 ? c : '\0';
  }
  void Tell(char c) { (void)!write(command_[1], &c, 1); }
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
  int report_[2] = {-1, -1};
  int command_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool reaped_ = false;
};

class UsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-usr-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    setenv("QORVAN_SYSROOT", root_.c_str(), 1);
    unsetenv("QORVAN_ANSWERS");
    unsetenv("DIVARIV_WS");
    ResetRunState();
    PrepareWorkstation();
    platform::SetMessageBoxHandlerForTesting([this](const std::string& text, int style) {
      boxes_.push_back({text, style});
      return platform::kIdOk;
    });
    Hooks().end_application = [this] { ++ends_; };
    SetProcessExitForTesting([this](int status) { exits_.push_back(status); });

    ASSERT_TRUE(RegWriteValue(RegRoot::kLocalMachine, kRootPathKey, "C:", "MERA-STD"));
    ASSERT_TRUE(RegWriteValue(RegRoot::kLocalMachine, kRootPathKey, "D:", "MERA-STD"));
    PutHost(root_ + "/qorvan.ini",
            std::string("[UserManagement]\r\nAccessCode=") + kCode + "\r\n[Printer]\r\nDefault=PDF\r\n");
    Put("C:\\MERA-STD\\DrvUte.ini", "[Drive]\r\nDbUtenti=D:\r\n");
    Put("C:\\MERA-STD\\drvArc.ini", "[Drive]\r\nArchiviUNC=D:\r\n");

    ASSERT_TRUE(admin_.Create(kData, kCode, "ADMIN", "Adm1n!pw")) << admin_.LastError();
    platform::UmProgramRow cer;
    cer.key = "CER";
    cer.year = "2023";
    cer.name = "CU 2023";
    cer.id = 46;
    cer.icon16x16 = kIconBase64;
    cer.drive = "C:";
    cer.archive_drive = "D:";
    cer.complete_path = "\\MERA-STD\\2023\\CU-2023";
    platform::UmProgramRow dev;
    dev.key = "DEVADU";
    dev.name = "Archivi comuni";
    dev.id = 16;
    dev.drive = "C:";
    dev.archive_drive = "D:";
    dev.complete_path = "\\MERA-STD\\DEVADU";
    ASSERT_TRUE(admin_.AddProgram(cer) && admin_.AddProgram(dev)) << admin_.LastError();
    platform::UmUserSpec mario;
    mario.name = "MARIO";
    mario.alias = "MR";
    mario.password = "pw-mario";
    ASSERT_TRUE(admin_.AddUser(mario, &mario_)) << admin_.LastError();
    ASSERT_TRUE(admin_.GrantProgram(mario_, "CER2023")) << admin_.LastError();
  }

  void TearDown() override {
    ResetRunState();
    platform::SetMessageBoxHandlerForTesting({});
    platform::SetCurrentDirectoryForTesting("");
    platform::SetClockForTesting({});
    Hooks().end_application = nullptr;
    SetProcessExitForTesting({});
    ClearRunFolders();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  void PutHost(const std::string& host, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    FILE* f = fopen(host.c_str(), "wb");
    ASSERT_NE(f, nullptr) << host;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  void Put(const std::string& windows_path, const std::string& text) {
    PutHost(platform::HostPath(windows_path), text);
  }
  bool Exists(const std::string& windows_path) {
    return std::filesystem::exists(platform::HostPath(windows_path));
  }
  std::string Read(const std::string& windows_path) {
    std::string s;
    platform::ReadWholeFile(windows_path, s);
    return s;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const Box& b : boxes_) out.push_back(b.text);
    return out;
  }

  // Starts the run for MARIO by number, as the driver does in automatic mode.
  void StartMarioByNumber() {
    SetUserNumber(mario_);
    StartProgramForUser(46, 1, true);
    ASSERT_EQ(UserNumber(), mario_) << ::testing::PrintToString(Texts());
  }
  // The interactive start with a temporary user, as the driver does it.
  bool StartWithTemporaryUser() {
    return CreateUserManagement(std::string(kData)) &&
           LoginAndStartProgram(46, 1, "VESPRIN", "", "");
  }

  std::string root_;
  platform::UserManagementAdmin admin_;
  int16_t mario_ = 0;
  std::vector<Box> boxes_;
  int ends_ = 0;
  std::vector<int> exits_;
};

}  // namespace qorvan::testing_users
