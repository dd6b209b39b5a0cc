// The run context (see the header): one struct behind its functions.
#include "framework/util/run_context.h"

namespace qorvan {
namespace {

// The fields filled at program start; ResetUserRecord clears only these and leaves the current
// table, buffer and quiet flags as they are.
struct UserRecord {
  int16_t number = 0;
  std::string name, archive_drive, alias;
};

// The current buffer starts at 1, not 0, because buffers are numbered from 1; ResetRunContext
// restores these defaults.
struct RunContext {
  int16_t current_table = 0;
  int16_t current_buffer = 1;
  bool quiet = false;
  bool run_quiet = false;
  UserRecord user;
};

// A function-local static, so the struct is built on first use whatever the order in which other
// files are initialised.
RunContext& Context() {
  static RunContext context;
  return context;
}

}  // namespace

int16_t GetCurrentTable() { return Context().current_table; }
void SetCurrentTable(int16_t table) { Context().current_table = table; }
int16_t GetCurrentBuffer() { return Context().current_buffer; }
void SetCurrentBufferNumber(int16_t n) { Context().current_buffer = n; }
bool GetQuietFlag() { return Context().quiet; }
// Clearing never goes below the run's own quietness: with run_quiet set, SetQuietFlag(false) still
// leaves quiet true.
void SetQuietFlag(bool quiet) { Context().quiet = quiet || Context().run_quiet; }
// Sets both flags, so SetRunQuiet(false) also clears any operation's quiet flag at once.
void SetRunQuiet(bool quiet) {
  Context().run_quiet = quiet;
  Context().quiet = quiet;
}

int16_t UserNumber() { return Context().user.number; }
void SetUserNumber(int16_t number) { Context().user.number = number; }
const std::string& UserName() { return Context().user.name; }
void SetUserName(const std::string& name) { Context().user.name = name; }
const std::string& ArchiveDrive() { return Context().user.archive_drive; }
void SetArchiveDrive(const std::string& drive) { Context().user.archive_drive = drive; }
const std::string& Alias() { return Context().user.alias; }
void SetAlias(const std::string& alias) { Context().user.alias = alias; }
void ResetUserRecord() { Context().user = UserRecord{}; }

void ResetRunContext() { Context() = RunContext{}; }

}  // namespace qorvan
