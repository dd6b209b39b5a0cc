// The helper process of the user-management tests: the test program started
// again with QV_UM_HELPER set runs only this test, which acts as another
// workstation process and reports one byte through the pipe QV_UM_FD.
// Without QV_UM_HELPER it is skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/lockfile.h"
#include "platform/system.h"
#include "platform/usermgmt/um_admin.h"
#include "platform/usermgmt/user_management.h"

namespace qorvan::platform {
namespace {

constexpr const char* kData = "D:\\MERA-STD";
constexpr const char* kCode = "123456";
constexpr const char* kHelperLockText = "[Lock]\r\nUserID=7\r\nUserName=HELPER\r\nProcessId=1\r\n";

void Tell(char c) {
  int fd = std::atoi(GetEnv("QV_UM_FD").c_str());
  (void)!write(fd, &c, 1);
}

[[noreturn]] void WaitToBeKilled() {
  for (;;) pause();
}

// Holds the exclusive lock of CER2023 as MARIO.
int HoldProgramLock() {
  UserManagement um;
  bool ok = um.Initialize(kData, kCode) && um.Login("MARIO", "pw-mario") &&
            um.LockProgram("CER2023", 46, "CER2023.lck");
  Tell(ok ? 'y' : 'n');
  WaitToBeKilled();
}

// Registers a run of CER2023 by MARIO in this process.
int RunProgram() {
  UserManagement um;
  bool flag = false;
  bool ok = um.Initialize(kData, kCode) && um.Login("MARIO", "pw-mario") &&
            um.StartProgram(*um.CurrentUser(), "CER2023", ProcessId(), flag);
  Tell(ok ? 'y' : 'n');
  WaitToBeKilled();
}

// Adds 50 users named <arg>NN, each with an attribute of CER2023 through the
// service's program object.
int AddUsers(const std::string& prefix) {
  UserManagementAdmin admin;
  UserManagement um;
  if (!admin.Open(kData, kCode) || !um.Initialize(kData, kCode)) return 2;
  for (int i = 0; i < 50; ++i) {
    UmUserSpec u;
    u.name = prefix + std::to_string(i);
    u.password = "pw";
    int16_t number = 0;
    if (!admin.AddUser(u, &number)) return 3;
    UmProgram p = um.GetUnknownProgram("CER2023", number);
    if (!p.SetAttribute("FileLav", u.name)) return 4;
  }
  Tell('y');
  return 0;
}

// Takes the operation lock file at <arg> (a host path), tells 'y' (held),
// 'b' (held by another) or 'e', then waits to be killed.  With
// QV_UM_WARMUP=1 it takes and releases another lock of the folder first, so
// that the lock it keeps comes from a spare it has used before.
int HoldOperationLock(const std::string& path) {
  if (GetEnv("QV_UM_WARMUP") == "1") {
    HeldLockFile first;
    if (HoldLockFile(path + ".first.ope", kHelperLockText, first) != LockFileResult::kHeld) return 2;
    if (!first.Release()) return 3;
  }
  HeldLockFile held;
  switch (HoldLockFile(path, kHelperLockText, held)) {
    case LockFileResult::kHeld: Tell('y'); break;
    case LockFileResult::kBusy: Tell('b'); break;
    case LockFileResult::kError: Tell('e'); break;
  }
  WaitToBeKilled();
}

// Takes and releases the operation lock file at <arg> three times, tells
// 'y', and ends as a program ends (exit, not _exit).
int CycleOperationLock(const std::string& path) {
  for (int i = 0; i < 3; ++i) {
    HeldLockFile held;
    if (HoldLockFile(path, kHelperLockText, held) != LockFileResult::kHeld || !held.Release()) {
      Tell('n');
      std::exit(2);
    }
  }
  Tell('y');
  std::exit(0);
}

TEST(UmHelper, Run) {
  const std::string mode = GetEnv("QV_UM_HELPER");
  if (mode.empty()) GTEST_SKIP() << "helper process of the user-management tests";
  int rc = 1;
  if (mode == "lock") rc = HoldProgramLock();
  if (mode == "run") rc = RunProgram();
  if (mode == "add") rc = AddUsers(GetEnv("QV_UM_ARG"));
  if (mode == "hold-ope") rc = HoldOperationLock(GetEnv("QV_UM_ARG"));
  if (mode == "cycle-ope") rc = CycleOperationLock(GetEnv("QV_UM_ARG"));
  _exit(rc);
}

}  // namespace
}  // namespace qorvan::platform
