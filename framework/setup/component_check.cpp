// Lib_UTIWIN2 (component part): version check, registration, process steps.
#include "framework/setup/component_check.h"
#include "framework/util/framework_hooks.h"

#include <cstdlib>

#include "framework/users/user_management.h"
#include "framework/users/registry_access.h"
#include "framework/util/work_files.h"
#include "framework/util/numbered_messages.h"
#include "framework/util/system_utilities.h"
#include "platform/cp1252.h"
#include "platform/msgbox.h"
#include "platform/system.h"

namespace qorvan {

// Descriptors of the two shared components. ComponentDisplayName looks them up by ProgID to get
// the name used in creation messages.
const InteropComponentInfo kRecordStoreComponent = {
    "Vay.Framework.Base.Vave_ZadevedEROvo_d2.dll", "Vay.Framework.Base.Vave_ZadevedEROvo_d2.clsBtrv",
    "\\MERA-STD\\ComponentiCondivisi\\InteropDBSql_v2", "ComponentiCondivisi_InteropDBSql_v2",
    "del servizio archivi"};
const InteropComponentInfo kPrintComponent = {
    "Vay.Framework.Base.Serv_InteropPrintvane.dll", "Serv_InteropPrintvane.ComPrint", "\\MERA-STD\\Printvane",
    "Printvane_Serv_InteropPrintvane", "del servizio di stampa"};

// A ProgID that matches neither descriptor is shown as itself.
std::string ComponentDisplayName(const std::string& prog_id) {
  for (const InteropComponentInfo* info : {&kRecordStoreComponent, &kPrintComponent})
    if (prog_id == info->prog_id) return info->display_name;
  return prog_id;
}

// The message is the fixed prefix and display name, a CR LF, then the component error's number and
// description separated by one blank.
std::string CreationErrorText(const std::string& prog_id, const platform::ComponentError& e) {
  return "Errore in creazione " + ComponentDisplayName(prog_id) + "\r\n" + std::to_string(e.number) + " " +
         e.description;
}

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kRegistrationRecordKey = "SOFTWARE\\AutoSetupInfo_Unif\\InstalledProcInfo\\";
constexpr const char* kNetFrameworkKey = "SOFTWARE\\Microsoft\\.NETFramework";
// Number of create attempts in CreateInteropComponent; each attempt that fails is followed by a
// new registration.
constexpr int kAttempts = 3;
// RunProcessStep waits in slices of this many milliseconds so it can check the time limit between
// them.
constexpr int kWaitStepMs = 100;

// File names of the suite's .NET assemblies, and of those built for the 4.0
// runtime; matched against the upper-cased path.
const char* const kNetAssemblies[] = {"VAY.FRAMEWORK.BASE.VAVE_ZADEVEDEROVO_D2.DLL",
                                      "VAY.FRAMEWORK.BASE.SERV_INTEROPPRINTVANE.DLL"};
const char* const kNet40Assemblies[] = {"VAY.FRAMEWORK.BASE.VAVE_ZADEVEDEROVO_D2.DLL",
                                        "VAY.FRAMEWORK.BASE.SERV_INTEROPPRINTVANE.DLL"};

// A hook that is set and returns a value decides. A hook that returns no value, or a missing hook,
// falls back to IsDbUnicoLogon.
bool SingleDatabaseLogon() {
  if (Hooks().db_unico_setting) {
    if (std::optional<bool> v = Hooks().db_unico_setting()) return *v;
  }
  return IsDbUnicoLogon();
}

void ErrorBox(const std::string& text) { platform::ShowMessageBox(text, platform::kMbOk | platform::kMbIconError); }

// A substring search, so an entry matches anywhere in the path, folder names included. The path
// must already be upper-cased, because the entries are.
bool ListedIn(const std::string& upper_path, const char* const* first, const char* const* last) {
  for (auto it = first; it != last; ++it)
    if (upper_path.find(*it) != std::string::npos) return true;
  return false;
}

// Only the text's end is upper-cased, so tail must be passed in upper case, as ".EXE" and ".DLL"
// are.
bool EndsWithIgnoringCase(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && platform::Upper(text.substr(text.size() - tail.size())) == tail;
}

// The registration step that stands in for the registration tool and library:
// records the ProgIDs of the file.  False with 90044 (%1 = prefix + CR LF +
// error number and description) when it fails.
bool RegistrationStep(const std::string& path, const std::string& message_prefix) {
  platform::ComponentError error;
  if (platform::RegisterComponentFile(path, error)) return true;
  ShowMessage(90044, message_prefix + kCrLf + std::to_string(error.number) + " " + error.description);
  return false;
}

// A text that is a decimal number (blanks around, an optional sign).
bool IsNumberText(const std::string& text, double& value) {
  // Blanks are trimmed, one leading sign is allowed and every remaining character must be a digit.
  // So " -12 " gives -12, while "", "+", "1a" and "1.5" are refused.
  size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return false;
  size_t e = text.find_last_not_of(' ');
  std::string t = text.substr(b, e - b + 1);
  size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  if (i == t.size()) return false;
  for (size_t k = i; k < t.size(); ++k)
    if (t[k] < '0' || t[k] > '9') return false;
  value = std::strtod(t.c_str(), nullptr);
  return true;
}

}  // namespace

std::shared_ptr<platform::Component> CreateInteropComponent(const std::string& dll_file, const std::string& prog_id,
                                                            const std::string& program_name,
                                                            const std::string& drive,
                                                            const std::string& component_folder,
                                                            const std::string& registry_key, bool force) {
  platform::ComponentError error;
  // With the single-database logon the ProgID is created directly, and no version file, registry
  // record or registration is consulted.
  if (SingleDatabaseLogon()) {
    auto object = platform::CreateComponentByProgId(prog_id, error);
    if (!object) ErrorBox(CreationErrorText(prog_id, error));
    return object;
  }

  const std::string dll_path = drive + component_folder + "\\" + dll_file;
  const std::string record_key = kRegistrationRecordKey + registry_key + "\\" + drive;
  std::string needed_version, needed_build;
  ReadLastVer(drive + component_folder + "\\LASTVER.INI", needed_version, needed_build);

  const std::string last_version = RegReadValue(RegRoot::kLocalMachine, record_key, "LastReg_Version");
  const std::string last_build = RegReadValue(RegRoot::kLocalMachine, record_key, "LastReg_Build");
  // Any difference from the registry record of the last registration registers the file again,
  // including an unparsable comparison (-2). The record is written only after a successful
  // registration, so a failed one is tried again on the next call.
  if (CompareVersions(needed_version, last_version) != 0 || CompareVersions(needed_build, last_build) != 0) {
    if (RegisterComponent(dll_path, force) == 0) return nullptr;
    RegWriteValue(RegRoot::kLocalMachine, record_key, "LastReg_Version", needed_version);
    RegWriteValue(RegRoot::kLocalMachine, record_key, "LastReg_Build", needed_build);
  }

  std::string prompt;
  // Each attempt that yields no object, or one of the wrong version, replaces prompt, so the final
  // box shows the last attempt's reason.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto object = platform::CreateComponentByProgId(prog_id, error);
    if (!object) {
      prompt = CreationErrorText(prog_id, error);
    } else {
      const std::string app_path = object->AppPath();
      if (app_path.empty()) return object;  // the object cannot say where it lives: taken unchecked
      std::string found_version, found_build;
      ReadLastVer(app_path + "\\LASTVER.INI", found_version, found_build);
      // The object is kept only when both the version and the build in the folder it reports match
      // the needed ones exactly by CompareVersions.
      if (CompareVersions(found_version, needed_version) == 0 && CompareVersions(found_build, needed_build) == 0)
        return object;
      prompt = std::string("Versione della funzionalit\xE0 non corrispondente.") + kCrLf + "Trovata versione = " +
               found_version + " (" + found_build + ")." + kCrLf + "Necessaria versione = " + needed_version +
               " (" + needed_build + ")." + kCrLf + "Eseguire nuovamente l'installazione della procedura " +
               program_name + ".";
    }
    object.reset();
    // The object is released before registering again. A failed registration ends the call at once
    // with its own message; a successful one leads to the next attempt, and this registration runs
    // after the last attempt too.
    if (RegisterComponent(dll_path, force) == 0) return nullptr;
  }
  // Reached after three attempts that created nothing usable.
  ErrorBox(prompt);
  return nullptr;
}

// Returns -1 on success and 0 on failure. A file that is neither a listed assembly nor an .EXE or
// .DLL returns -1 without any registration.
int RegisterComponent(const std::string& path, bool force) {
  if (!PathExists(path)) {
    ErrorBox("File " + path + " non trovato");
    return 0;
  }
  const std::string upper = platform::Upper(path);
  if (force || ListedIn(upper, std::begin(kNetAssemblies), std::end(kNetAssemblies))) {
    size_t dll = path.find(".dll");
    // Upper-casing keeps every character at the same index, so a position found in upper also cuts
    // path: "C:\X\a.Dll" gives "C:\X\a.tlb".
    if (dll == std::string::npos) dll = upper.find(".DLL");  // an upper-case extension names the same file
    const std::string tlb = (dll == std::string::npos ? path : path.substr(0, dll)) + ".tlb";
    const bool runtime40 = force || ListedIn(upper, std::begin(kNet40Assemblies), std::end(kNet40Assemblies));
    // GetRegasmPath takes the negation: a runtime40 file asks for the tool that is not the 2.0
    // one.
    const std::string tool = GetRegasmPath(!runtime40);
    if (!PathExists(tool)) {
      ErrorBox("File " + tool + " non trovato");
      return 0;
    }
    // The tool's command line, kept for the message; the registration itself
    // is the in-process step, so no outside program runs here.
    const std::string command = tool + " \"" + path + "\" \"/tlb:" + tlb + "\" /codebase";
    return RegistrationStep(path, command) ? -1 : 0;
  }
  // For an .EXE the message prefix is the self-registration command line; a .DLL gets an empty
  // prefix.
  if (EndsWithIgnoringCase(path, ".EXE")) return RegistrationStep(path, path + " /REGSERVER ") ? -1 : 0;
  if (EndsWithIgnoringCase(path, ".DLL")) return RegistrationStep(path, "") ? -1 : 0;
  return -1;
}

void ReadLastVer(const std::string& ini_path, std::string& version, std::string& build) {
  version = ReadIniString("APPLICATION", "VERSION", ini_path, 100);
  if (IsBlankText(version)) version = "0.0.0.0";
  build = ReadIniString("APPLICATION", "Build", ini_path, 100);
  if (IsBlankText(build)) build = "0";
}

// Compares dot-separated numbers part by part, the head first and the rest recursively. It returns
// 0 when they are equal, 1 when b is higher, -1 when a is higher, and -2 when the part counts
// differ or a part is not a number. "1.2" against "1.10" compares heads 1 and 1, then 2 against
// 10, and returns 1; "1.2" against "1" returns -2.
int CompareVersions(const std::string& a, const std::string& b) {
  if (a.empty() && b.empty()) return 0;
  const size_t dot_a = a.find('.'), dot_b = b.find('.');
  if ((dot_a == std::string::npos) != (dot_b == std::string::npos)) return -2;
  const std::string head_a = a.substr(0, dot_a), head_b = b.substr(0, dot_b);
  const std::string rest_a = dot_a == std::string::npos ? "" : a.substr(dot_a + 1);
  const std::string rest_b = dot_b == std::string::npos ? "" : b.substr(dot_b + 1);
  double num_a = 0, num_b = 0;
  if (!IsNumberText(head_a, num_a) || !IsNumberText(head_b, num_b)) return -2;
  // The rest is compared before the heads are weighed, so an unparsable tail gives -2 even when
  // the heads already differ.
  const int rest = CompareVersions(rest_a, rest_b);
  if (rest == -2) return -2;
  if (num_a == num_b) return rest;
  return num_b < num_a ? -1 : 1;
}

// The registry's install root and the tool's runtime folder are joined as they are, with no
// separator added between them.
std::string GetRegasmPath(bool framework20) {
  return RegReadValue(RegRoot::kLocalMachine, kNetFrameworkKey, "InstallRoot") +
         (framework20 ? "v2.0.50727\\Regasm.exe" : "v4.0.30319\\Regasm.exe");
}

// A two-state step: state 1 starts the command detached and moves to 2, and state 2 waits for the
// process. Any other state returns false with a cleared error.
bool RunProcessStep(ProcessStepState& state, platform::ComponentError& error) {
  error.Clear();
  if (state.state == 1) {
    int pid = platform::SpawnDetached(state.command);
    if (pid <= 0) {
      // The error names the command's first element, or nothing for an empty command.
      error.Set(platform::kErrFileNotFound,
                "File non trovato: " + (state.command.empty() ? std::string() : state.command[0]));
      return false;
    }
    state.process = pid;
    state.state = 2;
    state.start_tick = platform::TickCount();
    return true;
  }
  if (state.state != 2) return false;
  for (;;) {
    // A nonzero wait result counts as finished and returns true.
    if (platform::WaitProcess(state.process, kWaitStepMs) != 0) return true;  // ended, or no longer ours
    // Unsigned subtraction keeps elapsed right across one wrap of the tick counter.
    const uint32_t elapsed = platform::TickCount() - state.start_tick;
    // time_limit is scaled by 1000 before it is compared with the tick difference; 0 or less waits
    // with no limit.
    if (state.time_limit > 0 && elapsed > static_cast<uint32_t>(state.time_limit) * 1000u) {
      // A process past its limit is not left running behind the caller's back.
      platform::KillProcess(state.process);
      return false;
    }
  }
}

}  // namespace qorvan
