// The second process of the lock tests: this test program started again with
// QV_USR_HELPER set runs only this test, which acts as another run of the
// program on the same workstation folder.  It reports bytes through the pipe
// QV_USR_REPORT and obeys command bytes from QV_USR_COMMAND.  Without
// QV_USR_HELPER it is skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include "users_fixture.h"
#include "framework/util/framework_hooks.h"

namespace qorvan::testing_users {
namespace {

int Fd(const char* name) { return std::atoi(platform::GetEnv(name).c_str()); }

void Report(char c) { (void)!write(Fd("QV_USR_REPORT"), &c, 1); }

// The next command; '\0' when the test closed the pipe.
char NextCommand() {
  char c = 0;
  return read(Fd("QV_USR_COMMAND"), &c, 1) == 1 ? c : '\0';
}

// Starts for the user number in QV_USR_ARG and holds the declaration lock of
// kSharedKey; 'r' releases it, 'l' takes it again.
int HoldDeclaration() {
  SetUserNumber(static_cast<int16_t>(std::atoi(platform::GetEnv("QV_USR_ARG").c_str())));
  StartProgramForUser(46, 1, true);
  SetCurrentTable(1);
  Report(UserNumber() != 0 && LockOperation(kSharedKey, 0, 1, "") == 1 ? 'y' : 'n');
  for (char c; (c = NextCommand()) != '\0';) {
    if (c == 'r') Report(UnlockOperation(kSharedKey, 0, 1, "") == -1 ? 'u' : 'x');
    if (c == 'l') Report(LockOperation(kSharedKey, 0, 1, "") == 1 ? 'y' : 'n');
  }
  return 0;
}

// Logs in with a temporary user, starts and holds the program exclusively.
int HoldProgram() {
  bool ok = CreateUserManagement(kData) && LoginAndStartProgram(46, 1, "VESPRIN", "", "") &&
            LockProgramExclusive(-1, 1);
  Report(ok ? 'y' : 'n');
  while (NextCommand() != '\0') {
  }
  return 0;
}

TEST(UsersHelper, Run) {
  const std::string mode = platform::GetEnv("QV_USR_HELPER");
  if (mode.empty()) GTEST_SKIP() << "helper process of the lock tests";
  PrepareWorkstation();
  // Boxes go to the workstation's message log; a fatal one must not end the
  // helper before it reports.
  Hooks().end_application = [] {};
  int rc = 1;
  if (mode == "declaration") rc = HoldDeclaration();
  if (mode == "exclusive") rc = HoldProgram();
  _exit(rc);
}

}  // namespace
}  // namespace qorvan::testing_users
