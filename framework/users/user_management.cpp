// Lib_GESTUTE, start and end of a run: the program key table, the creation of
// the user-management service, the two ways a run starts (login with a
// temporary user, or for a user given by number), the program objects and
// their per-user attributes, and the deregistration at the end.
#include "framework/users/user_management.h"

#include <map>

#include "framework/users/base64.h"
#include "framework/users/user_management_state.h"
#include "framework/users/activity_log.h"
#include "framework/util/framework_hooks.h"
#include "framework/util/run_context.h"
#include "platform/cp1252.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/sysroot.h"
#include "platform/system.h"

namespace qorvan {
namespace {

// Procedure codes by program number: the rows this program meets.  46 is
// this procedure; 16 the suite's shared database procedure; 26, 30 and 37
// own the shared databases reached through the database access.
const std::map<int, const char*> kProcedureCodes = {
    {16, "DEVADU"}, {26, "ANAGRA"}, {30, "IMMOBI"}, {37, "BD2004"}, {46, "CER"},
};

// Objects set by tests, by program key, and the attributes stored on them.
struct TestPrograms {
  std::map<std::string, ProgramObject, platform::UmKeyLess> objects;
  std::map<std::string, std::map<std::string, std::string, platform::UmKeyLess>,
           platform::UmKeyLess>
      attributes;
};
TestPrograms& Tests() {
  static TestPrograms t;
  return t;
}

ProgramObject ToProgramObject(const platform::UmProgram& p) {
  ProgramObject o;
  o.Key = p.Key();
  o.Year = p.Year();
  o.name = p.name();
  o.Id = std::to_string(p.Id());
  o.Icon16x16 = p.Icon16x16();
  o.Drive = p.Drive();
  o.ArchiveDrive = p.ArchiveDrive();
  o.CompletePath = p.CompletePath();
  return o;
}

// The program collection of the run, loaded on first use: the programs of
// the user given by number, else those of the current user.
const platform::UmProgramCollection* RunPrograms() {
  gestute::RunState& s = gestute::State();
  if (s.programs) return &*s.programs;
  if (!s.service) return nullptr;
  if (s.by_number) {
    s.programs = s.service->GetUserPrograms(UserNumber());
  } else if (s.current_user) {
    s.programs = s.current_user->Programs();
  }
  return s.programs ? &*s.programs : nullptr;
}

// The object of a program key: a test object, else the run's collection,
// else the service's object for a program outside it, else (no service) an
// object that knows only its key.
const ProgramObject& ProgramObjectOfKey(const std::string& key, const std::string& code) {
  auto t = Tests().objects.find(key);
  if (t != Tests().objects.end()) return t->second;
  gestute::RunState& s = gestute::State();
  auto c = s.objects.find(key);
  if (c != s.objects.end()) return c->second.object;

  gestute::CachedProgram entry;
  if (s.service) {
    const platform::UmProgramCollection* programs = RunPrograms();
    auto it = programs ? programs->find(key) : platform::UmProgramCollection::const_iterator();
    if (programs && it != programs->end()) {
      entry.service_object = it->second;
    } else {
      // Started by number: the attributes belong to that user, not to
      // whoever the service has logged in (nobody).
      entry.service_object =
          s.service->GetUnknownProgram(key, s.by_number ? UserNumber() : int16_t{0});
    }
    entry.object = ToProgramObject(*entry.service_object);
  } else {
    entry.object.Key = code;
    entry.object.Year = key.size() >= code.size() ? key.substr(code.size()) : std::string();
  }
  return s.objects.emplace(key, std::move(entry)).first->second.object;
}

// The administrator's name: the first user of GetAllUsers (1) marked so.
// What the operator reads for a failed call of the user-management service:
// the step, never the service's internal class and method names.
std::string ServiceCall(const char* step) { return std::string("alla gestione utenti (") + step + ")"; }

std::string AdministratorName() {
  gestute::RunState& s = gestute::State();
  if (!s.service) return std::string();
  auto users = s.service->GetAllUsers(1);
  if (!users) return std::string();
  for (const platform::UmUser& u : *users)
    if (u.Administrator()) return u.name();
  return std::string();
}

// The program lock check before StartProgram: true when a lock keeps the
// run from starting (after its message).
bool ProgramLocked(const std::string& program_key) {
  platform::UserManagement& um = *gestute::State().service;
  if (!um.ReleaseLockFiles(program_key)) {
    ShowUserMessage(95158, ServiceCall("rilascio dei blocchi"), um.LastError());
    return true;
  }
  const std::string lck = program_key + ".lck";
  if (!um.LockFileExists(lck)) return false;
  ShowUserMessage(95052, um.GetLockUserName(lck));
  return true;
}

void SetRunUser(const platform::UmUser& user, int program_number, int year_flag) {
  gestute::RunState& s = gestute::State();
  s.current_user = user;
  s.program_code = GetProgramKey(program_number, 0);
  s.program_key = GetProgramKey(program_number, year_flag);
  gestute::ForgetPrograms();
}

}  // namespace

namespace gestute {

RunState& State() {
  static RunState s;
  return s;
}

void ForgetPrograms() {
  State().programs.reset();
  State().objects.clear();
}

}  // namespace gestute

// ---- Program numbers and keys ------------------------------------------------

std::string GetProcedureCode(int program_number) {
  auto it = kProcedureCodes.find(program_number);
  return it == kProcedureCodes.end() ? std::string() : std::string(it->second);
}

std::string GetProgramKey(int program_number, int year_flag) {
  std::string code = GetProcedureCode(program_number);
  if (year_flag == 0) return code;
  return code + (year_flag == 1 ? "2023" : "2022");
}

// ---- Start and end -----------------------------------------------------------

std::string GetAccessCode() {
  return platform::GetProfileString("UserManagement", "AccessCode", "", 100,
                                    platform::SystemRoot() + "/qorvan.ini");
}

bool CreateUserManagement(const std::string& data_folder) {
  gestute::RunState& s = gestute::State();
  s.service = std::make_unique<platform::UserManagement>();
  s.current_user.reset();
  gestute::ForgetPrograms();
  if (!s.service->Initialize(data_folder, GetAccessCode())) {
    ShowUserMessage(95158, ServiceCall("apertura"), s.service->LastError());
    return false;
  }
  return true;
}

bool LoginAndStartProgram(int program_number, int year_flag, const std::string& user_text,
                          const std::string& password_text, const std::string& /*archive_text*/) {
  gestute::RunState& s = gestute::State();
  CallResetPositionBlocks();
  std::string user = user_text;
  std::string password = password_text;
  if (user.find("Temp#") != std::string::npos) user = "ACCESSO_CF";
  s.login_user_text = user;

  if (user != "VESPRIN") {
    std::string folder;
    if (!GetUserManagementDataFolder(folder) || !CreateUserManagement(folder)) return false;
  }
  if (!s.service) {
    // "VESPRIN" relies on the caller's CreateUserManagement; without it there
    // is nothing to log in to.
    ShowUserMessage(95158, ServiceCall("apertura"), "Gestione utenti non inizializzata");
    return false;
  }
  platform::UserManagement& um = *s.service;
  const std::string program_key = GetProgramKey(program_number, year_flag);

  bool temporary = false;
  if (user == "VESPRIN" || user == "ACCESSO_CF") {
    auto all = um.GetAllPrograms();
    auto it = all ? all->find(program_key) : platform::UmProgramCollection::iterator();
    if (!all || it == all->end()) {
      ShowUserMessage(95184, "ID ProgramKey = " + std::to_string(program_number) +
                                 "  ID ProcAnno = " + std::to_string(year_flag));
      return false;
    }
    auto name = um.NewUserTemp(it->second.Id());
    if (!name) {
      ShowUserMessage(95185);
      return false;
    }
    user = *name;
    password = *name;
    temporary = true;
  }

  bool logged_in = user.empty()
                       ? um.Login(platform::ProgramTitle(),
                                  platform::CurrentDirectory() + "\\logo.bmp", "", "")
                       : um.Login(user, password);
  if (!logged_in || !um.CurrentUser()) return false;
  s.by_number = false;
  SetRunUser(*um.CurrentUser(), program_number, year_flag);

  const ProgramObject program = GetProgramObject(program_number, year_flag, "");
  if (program.Key + program.Year != program_key) {
    ShowUserMessage(95184, platform::ProgramTitle());
    return false;
  }
  if (user.empty() && program.name != platform::ProgramTitle()) {
    ShowUserMessage(95179, platform::ProgramTitle(), program.name);
    return false;
  }

  const platform::UmUser& current = *s.current_user;
  SetUserNumber(current.Number());
  SetUserName(current.name());
  if (!temporary) SetAlias(current.Alias());
  int32_t brightness = um.GetUserBrightness(current.name());
  if (brightness == -10000 || brightness == -9999) {
    platform::ShowMessageBox("Errore chiamata " + ServiceCall("livello dell'utente") + " " + um.LastError(),
                             platform::kMbOk | platform::kMbIconWarning);
  }

  if (ProgramLocked(program_key)) return false;

  bool error_flag = false;
  if (!um.StartProgram(current, program_key, platform::ProcessId(), error_flag)) {
    if (error_flag) {
      ShowUserMessage(95158, ServiceCall("avvio del programma"), um.LastError());
    } else {
      platform::ShowMessageBox(um.LastError(), platform::kMbOk | platform::kMbIconWarning);
    }
    return false;
  }

  CallStartupHook();
  s.icon = DecodeBase64(program.Icon16x16).value_or(std::string());
  s.started = true;
  StartActivityLog();
  CallInitRecordStore();
  return true;
}

void StartProgramForUser(int program_number, int year_flag, bool run_startup_hook) {
  gestute::RunState& s = gestute::State();
  CallResetPositionBlocks();
  std::string folder;
  if (!GetUserManagementDataFolder(folder) || !CreateUserManagement(folder)) {
    SetUserNumber(0);
    return;
  }
  auto user = s.service->GetUserByNumber(UserNumber());
  if (!user) {
    // Nothing to run for: the import then does nothing, and the user learns why.
    platform::ShowMessageBox("Utente numero " + std::to_string(UserNumber()) +
                                 " non presente nella Gestione Utenti.",
                             platform::kMbOk | platform::kMbIconWarning);
    SetUserNumber(0);
    return;
  }
  s.by_number = true;
  SetRunUser(*user, program_number, year_flag);
  SetAlias(s.service->GetAlias(UserNumber()));
  GetProgramObject(program_number, year_flag, "");
  if (run_startup_hook) CallStartupHook();
  StartActivityLog();
  CallInitRecordStore();
}

void EndProgramRun(int force_flag) {
  gestute::RunState& s = gestute::State();
  if (force_flag != -1 && !s.started) return;
  if (!s.service || !s.current_user) return;
  if (!s.service->EndProgram(*s.current_user, s.program_key)) {
    platform::ShowMessageBox("Errore chiamata " + ServiceCall("fine del programma") + " " + s.service->LastError(),
                             platform::kMbOk | platform::kMbIconWarning);
  }
  s.started = false;
}

bool IsProgramStarted() { return gestute::State().started; }



// ---- Program objects and attributes ----------------------------------------

const ProgramObject& GetProgramObject(int program_number, int year_flag,
                                      const std::string& year_text) {
  std::string key = GetProgramKey(program_number, year_flag);
  if (!year_text.empty() && year_flag != 0 && key.size() >= 4)
    key = key.substr(0, key.size() - 4) + year_text;
  return ProgramObjectOfKey(key, GetProcedureCode(program_number));
}

const ProgramObject& GetCurrentProgram() {
  const gestute::RunState& s = gestute::State();
  if (s.program_key.empty()) return GetProgramObject(46, 1, "");
  return ProgramObjectOfKey(s.program_key, s.program_code);
}

std::string GetProgramIcon() { return gestute::State().icon; }
const std::string& GetLoginUserText() { return gestute::State().login_user_text; }

std::optional<std::string> GetProgramAttribute(int program_number, int year_flag,
                                               const std::string& name) {
  const std::string key = GetProgramKey(program_number, year_flag);
  GetProgramObject(program_number, year_flag, "");
  if (Tests().objects.count(key)) {
    auto& attrs = Tests().attributes[key];
    auto it = attrs.find(name);
    if (it == attrs.end()) return std::nullopt;
    return it->second;
  }
  auto c = gestute::State().objects.find(key);
  if (c == gestute::State().objects.end() || !c->second.service_object) return std::nullopt;
  return c->second.service_object->getAttribute(name);
}

void SetProgramAttribute(int program_number, int year_flag, const std::string& name,
                         const std::string& value) {
  if (UserNumber() == 0) return;
  // The administrator's settings are not changed by a run on its behalf.
  const std::string admin = AdministratorName();
  if (!admin.empty() && platform::Upper(admin) == platform::Upper(UserName())) return;
  const std::string key = GetProgramKey(program_number, year_flag);
  GetProgramObject(program_number, year_flag, "");
  bool stored = false;
  if (Tests().objects.count(key)) {
    Tests().attributes[key][name] = value;
    stored = true;
  } else {
    auto c = gestute::State().objects.find(key);
    if (c != gestute::State().objects.end() && c->second.service_object)
      stored = c->second.service_object->SetAttribute(name, value);
  }
  if (!stored) ShowUserMessage(95180, name, value);
}

namespace gestute {
int32_t CurrentUserIdNumber() {
  const auto& s = State();
  return s.current_user ? s.current_user->Id() : s.test_user_id;
}
std::string CurrentUserNameText() {
  const auto& s = State();
  return s.current_user ? s.current_user->name() : s.test_user_name;
}
}  // namespace gestute

std::string GetCurrentUserId() { return std::to_string(gestute::CurrentUserIdNumber()); }

void SetCurrentUserForTesting(int32_t id, const std::string& name) {
  gestute::State().test_user_id = id;
  gestute::State().test_user_name = name;
}

void SetProgramObjectForTesting(int program_number, int year_flag, const ProgramObject& program) {
  const std::string key = GetProgramKey(program_number, year_flag);
  Tests().objects[key] = program;
}

void ClearProgramObjectsForTesting() {
  Tests().objects.clear();
  Tests().attributes.clear();
}

bool ProgramObjectsSetForTesting() { return !Tests().objects.empty(); }

void ResetUserManagementForTesting() {
  gestute::ReleaseHeldOperationLocks();
  gestute::RunState& s = gestute::State();
  s = gestute::RunState();
  ClearProgramObjectsForTesting();
}

}  // namespace qorvan
