// Lib_UTIWIN2, start conditions and the immediate end (see lib_utiwin2_start.h).
#include "framework/users/program_start_end.h"

#include <cstdlib>

#include "framework/util/run_context.h"
#include "framework/users/user_management.h"
#include "framework/users/user_management_state.h"
#include "framework/util/framework_hooks.h"
#include "framework/util/numbered_messages.h"
#include "platform/msgbox.h"
#include "platform/print/printer.h"
#include "platform/sysroot.h"
#include "platform/system.h"

namespace qorvan {
namespace {

// The name passed to AcquireInstanceLock for the one-instance-per-workstation lock.
constexpr const char* kInstanceName = "qorvan";

// The end of the process: whether EndApplication is under way (it runs
// once), and the exit that tests replace.
struct EndState {
  // Set by EndApplication before any of its steps, so a call made while ending returns at once.
  bool ending = false;
  // When empty, EndProcess calls std::exit.
  std::function<void(int)> exit_process;
};

EndState& End() {
  static EndState state;
  return state;
}

std::function<void(int)>& ExitProcess() { return End().exit_process; }

// A test replacement may return, so each caller returns on its own after EndProcess, as
// CheckStartConditions does.
void EndProcess(int status) {
  if (ExitProcess()) {
    ExitProcess()(status);
    return;
  }
  // std::exit runs the destructors of the process-wide state, which closes
  // and deletes the lock files still held.
  std::exit(status);
}

}  // namespace

void CheckStartConditions() {
  std::string detail;
  // Only kAcquired goes on to the printer check; the other two outcomes show their message and end
  // the process.
  switch (platform::AcquireInstanceLock(kInstanceName, detail)) {
    case platform::InstanceLock::kAcquired: break;
    case platform::InstanceLock::kHeldByAnother:
      // detail, when it is not empty, is appended as " (processo <detail>)".
      platform::ShowMessageBox("Il programma \xE8 gi\xE0 in esecuzione su questa postazione" +
                                   (detail.empty() ? std::string() : " (processo " + detail + ")") +
                                   ": attenderne la fine.",
                               platform::kMbOk | platform::kMbIconError);
      EndProcess(kExitEndApplication);
      return;
    case platform::InstanceLock::kUnavailable:
      platform::ShowMessageBox("Impossibile scrivere nella cartella della postazione " + platform::SystemRoot() +
                                   " (" + detail + "): deve essere scrivibile da chi avvia il programma.",
                               platform::kMbOk | platform::kMbIconError);
      EndProcess(kExitEndApplication);
      return;
  }
  // This runs only after the instance lock is held, so a second instance stops at the first
  // message instead.
  if (platform::DefaultPrinterName().empty()) {
    platform::ShowMessageBox("Non esiste nessuna Stampante Predefinita nel Sistema",
                             platform::kMbOk | platform::kMbIconError);
    EndProcess(kExitEndApplication);
  }
}

void EndApplication() {
  // A fatal message shown during the steps below runs end_application again; because the flag is
  // set first, that nested call returns here.
  if (End().ending) return;
  End().ending = true;
  // With force flag 0, EndProgramRun deregisters only a run that was started.
  EndProgramRun(0);
  CallReleaseRunAreas();
  CallClearTabTmp(false);
  CallResetPositionBlocks();
  CallDisposeRecordStore();
  // The locks are released explicitly, not left to std::exit, so they are also released when a
  // test's exit replacement returns.
  gestute::ReleaseHeldOperationLocks();
  EndProcess(kExitEndApplication);
}

void InstallUserManagementHooks() {
  FrameworkHooks& hooks = Hooks();
  hooks.end_application = [] { EndApplication(); };
  hooks.debug_messages_enabled = DebugMessagesEnabled;
}

void SetProcessExitForTesting(std::function<void(int)> exit_process) {
  ExitProcess() = std::move(exit_process);
}

// Lets a test call EndApplication again after a replaced exit has returned.
void ResetEndApplicationForTesting() { End().ending = false; }

}  // namespace qorvan
