// Interim Lib_GESTUTE: program keys, program objects from a process table and
// the drive and path lookups.  The start, attributes and operation locks are
// completed with the user-management service.
#include "framework/users/lib_gestute.h"

#include <map>

#include "framework/users/lib_registry.h"
#include "framework/users/user_record.h"
#include "framework/util/lib_utiwin2.h"
#include "platform/fs.h"
#include "platform/msgbox.h"
#include "platform/sysroot.h"
#include "platform/system.h"

namespace qorvan {
namespace {

// Procedure codes by program number. A number not listed gives an empty code, and so an empty
// program key.
const std::map<int, const char*> kProcedureCodes = {
    {16, "DEVADU"}, {26, "ANAGRA"}, {30, "IMMOBI"}, {37, "BD2004"}, {46, "CER"},
};

// Program objects by key, created lazily by GetProgramObject or set by the test setter, shared for
// the whole process.
std::map<std::string, ProgramObject>& Programs() {
  static std::map<std::string, ProgramObject> m;
  return m;
}

// Login user text returned by GetLoginUserText; it starts empty.
std::string& LoginUserText() {
  static std::string s;
  return s;
}

constexpr const char* kRootPathKey = "SOFTWARE\\AutoSetupInfo_Unif\\InstalledProcInfo\\RootPath";

}  // namespace

std::string GetProcedureCode(int program_number) {
  auto it = kProcedureCodes.find(program_number);
  return it == kProcedureCodes.end() ? std::string() : std::string(it->second);
}

std::string GetProgramKey(int program_number, int year_flag) {
  std::string code = GetProcedureCode(program_number);
  if (year_flag == 0) return code;
  // Flag 1 appends "2023" and any other non-zero flag "2022": program 37 with flag 1 gives
  // "BD20042023".
  return code + (year_flag == 1 ? "2023" : "2022");
}

bool CreateUserManagement(const std::string&) { return false; }
bool LoginAndStartProgram(int, int, const std::string&, const std::string&, const std::string&) { return false; }
void StartProgramForUser(int, int, bool) { SetUserNumber(0); }
void EndProgramRun(int) {}
void SetStartupHook(std::function<void()>) {}
void SetRecordStoreStarter(std::function<void()>) {}

// Finds or creates the object under its key. The returned reference stays valid because std::map
// never moves its elements.
const ProgramObject& GetProgramObject(int program_number, int year_flag, const std::string& year_text) {
  std::string key = GetProgramKey(program_number, year_flag);
  // A year text replaces the last four characters of a dated key: program 46, flag 1 and year text
  // "2021" give "CER2021".
  if (!year_text.empty() && year_flag != 0 && key.size() >= 4) key = key.substr(0, key.size() - 4) + year_text;
  auto it = Programs().find(key);
  if (it != Programs().end()) return it->second;
  ProgramObject& p = Programs()[key];
  // A new object takes the procedure code as Key and the rest of the key as Year, e.g. "CER" and
  // "2021"; with flag 0 Year is "".
  p.Key = GetProcedureCode(program_number);
  p.Year = key.substr(p.Key.size());
  return p;
}

// The current program is program 46 with year flag 1, that is key "CER2023".
const ProgramObject& GetCurrentProgram() { return GetProgramObject(46, 1, ""); }
std::string GetProgramIcon() { return ""; }
const std::string& GetLoginUserText() { return LoginUserText(); }
std::optional<std::string> GetProgramAttribute(int, int, const std::string&) { return std::nullopt; }
void SetProgramAttribute(int, int, const std::string&, const std::string&) {}
std::string GetCurrentUserId() { return "0"; }

void SetProgramObjectForTesting(int program_number, int year_flag, const ProgramObject& program) {
  // Stores under the key without any year text, replacing whatever object is there, including one
  // a lookup created.
  Programs()[GetProgramKey(program_number, year_flag)] = program;
}
void ClearProgramObjectsForTesting() { Programs().clear(); }

void ShowUserMessage(int, const std::string& t1, const std::string&) {
  // Shows only the first text, as a warning; the number and the second text are not used.
  platform::ShowMessageBox(t1, platform::kMbIconWarning);
}

std::string GetInstallRoot(const std::string& drive) {
  // An empty registry answer shows the warning and is still returned as "".
  std::string root = RegReadValue(RegRoot::kLocalMachine, kRootPathKey, drive);
  if (root.empty()) {
    platform::ShowMessageBox(
        "Nel drive " + drive + " non \xE8 stata eseguita nessuna installazione del programma",
        platform::kMbOk | platform::kMbIconWarning);
  }
  return root;
}

std::string GetInstallFolder() {
  // Current directory up to the first backslash after its first three characters: "C:\Prog\Bin"
  // gives "C:\Prog\".
  std::string cd = platform::CurrentDirectory();
  size_t slash = cd.size() > 3 ? cd.find('\\', 3) : std::string::npos;
  return slash == std::string::npos ? std::string() : cd.substr(0, slash + 1);
}

std::string ReadDbUtentiDrive() {
  return ReadIniString("Drive", "DbUtenti", GetInstallFolder() + "DrvUte.ini", 100);
}

std::string ReadArchiviUNC() {
  std::string path = GetInstallFolder() + "drvArc.ini";
  // The value is read before the file size is checked. A missing or empty file shows the error and
  // runs the end hook, and whatever was read is still returned.
  std::string value = ReadIniString("Drive", "ArchiviUNC", path, 100);
  if (platform::FileSize(path) <= 0) {
    platform::ShowMessageBox("File " + path + " non trovato.\r\nE' necessario disinstallare dal pannello di "
                             "controllo il programma\r\nGestione Utenti e reinstallare una qualsiasi procedura.",
                             platform::kMbOk | platform::kMbIconError);
    RunEndApplicationHook();
  }
  return value;
}

bool IsDbUnicoLogon() {
  std::string base = platform::GetEnv("LOCALAPPDATA");
  if (base.empty()) return false;
  if (base.back() != '\\' && base.back() != '/') base += '\\';
  // The marker path uses backslashes only, after one is added to a base with no trailing
  // separator.
  return platform::PathExists(base + "Tarnwick\\KovaMenuLogon.xml");
}

std::string GetWorkspaceName() {
  std::string ws = platform::GetEnv("DIVARIV_WS");
  // A trailing slash is dropped, so "/a/ws/" gives "ws" just as "/a/ws" does.
  if (!ws.empty() && ws.back() == '/') ws.pop_back();
  size_t slash = ws.rfind('/');
  return slash == std::string::npos ? ws : ws.substr(slash + 1);
}

int LockOperation(const std::string&, int, int, const std::string&) { return 1; }
int UnlockOperation(const std::string&, int, int, const std::string&) { return -1; }
bool LockProgramExclusive(int, int) { return true; }
void UnlockProgramExclusive(int, int) {}

}  // namespace qorvan
