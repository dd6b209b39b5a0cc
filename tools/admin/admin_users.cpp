// qorvan-admin users: lists, adds and removes the users of an installation's
// user management and sets a per-user program attribute.  The installation is
// found as the program finds it (admin_installation.h), the access code in
// qorvan.ini.  Every change is allowed by an administrator of user
// management, who gives his password (typed when asked, from a file or from
// standard input, never on the command line); the list needs none.  A new
// user's name, number and program are checked against user management before
// anything is written, so a clash is told in words of its own.  Passwords
// are never printed.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "framework/users/user_management.h"
#include "platform/cp1252.h"
#include "platform/usermgmt/um_admin.h"
#include "platform/usermgmt/user_management.h"
#include "tools/admin/admin_command.h"
#include "tools/admin/admin_installation.h"
#include "tools/admin/admin_secrets.h"

namespace qorvan::admin {
namespace {

// Implements the users list, add, remove and set-attribute commands. Every change opens a Session,
// which finds the installation and opens UserManagementAdmin with the access code.
// AdministratorAllows then reads the administrator's password through SecretReader and logs in on
// a separate UserManagement service. Clashes, existence and program keys are checked before any
// write. Command-line text arrives as UTF-8 and is converted to Windows-1252 for user management;
// Fail and Out convert messages back for printing.
constexpr const char* kDefaultAdmin = "ADMIN";
// The default is still checked by KnownProgram, like any key given with --program.
constexpr const char* kDefaultProgram = "CER2023";

constexpr const char* kAdminRule =
    "Adding, removing and changing users is allowed by an administrator of user\n"
    "management: --admin names him (ADMIN unless given) and his password is typed\n"
    "when asked on a terminal, read from the first line of --admin-password-file FILE\n"
    "(a file readable by you alone), or read from standard input with --password-stdin.\n"
    "Listing the users needs no password.\n";

// Fail expects Windows-1252 text, so callers first convert UTF-8 errors, such as SecretReader's,
// with Utf8ToCp1252.
int Fail(const std::string& text) {
  std::fprintf(stderr, "qorvan-admin users: %s\n", platform::Cp1252ToUtf8(text).c_str());
  return kExitFailed;
}

std::string Out(const std::string& text) { return platform::Cp1252ToUtf8(text); }

// strtol in base 10. Empty text, trailing characters and values outside 1 to 9900 are refused:
// "12a" stops at 'a' and "0" is out of range. The range test comes before the cast, so int16_t
// cannot overflow.
bool ParseUserNumber(const std::string& text, int16_t& out) {
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || n < 1 || n > 9900) return false;
  out = static_cast<int16_t>(n);
  return true;
}

// The option set shared by every command that changes users.
std::vector<OptionSpec> AdminOptions() {
  return {ArchiveDriveOption(),
          ValueOption("admin", "NAME", "the administrator who allows the change (ADMIN)"),
          AdminPasswordFileOption(),
          PasswordStdinOption(),
          RefusedAdminPasswordOption()};
}

// User management of the installation the options name, opened for changes.
struct Session {
  Installation installation;
  platform::UserManagementAdmin admin;
};

bool OpenSession(const ParsedOptions& o, Session& s, std::string& error) {
  if (!FindInstallation(o, s.installation, error)) return false;
  if (!s.admin.Open(s.installation.DataFolder(), GetAccessCode())) {
    error = s.admin.LastError();
    return false;
  }
  return true;
}

// The administrator's login, with the password read as the options say.
bool AdministratorAllows(const ParsedOptions& o, const Session& s, SecretReader& secrets, std::string& error) {
  // The name stays UTF-8 here and is converted only for the login and the error message.
  const std::string name = o.Get("admin", kDefaultAdmin);
  std::string password;
  SecretRequest request;
  request.what = "the password of the administrator " + name;
  request.file_option = "admin-password-file";
  // SecretReader writes its errors in UTF-8; they are converted here because Fail expects
  // Windows-1252.
  if (!secrets.Read(request, password, error)) {
    error = platform::Utf8ToCp1252(error);
    return false;
  }
  platform::UserManagement service;
  if (!service.Initialize(s.installation.DataFolder(), GetAccessCode())) {
    error = service.LastError();
    return false;
  }
  // All three must hold: the login succeeds, a current user exists, and that user is an
  // administrator. The error does not say which one failed, so a wrong password and a
  // non-administrator look alike.
  const bool allowed = service.Login(platform::Utf8ToCp1252(name), password) && service.CurrentUser() &&
                       service.CurrentUser()->Administrator();
  if (!allowed)
    error = "refused: " + platform::Utf8ToCp1252(name) + " with that password is no administrator of user management";
  return allowed;
}

std::optional<platform::UmUserInfo> FindUser(const std::vector<platform::UmUserInfo>& users, int16_t number) {
  for (const platform::UmUserInfo& u : users)
    if (u.user.number == number) return u;
  return std::nullopt;
}

// The program key as user management spells it; "" when unknown.
std::string KnownProgram(platform::UserManagementAdmin& admin, const std::string& key, std::string& error) {
  auto programs = admin.ListPrograms();
  if (!programs) {
    error = admin.LastError();
    return "";
  }
  std::string known;
  for (const platform::UmProgramRow& p : *programs) {
    // The match ignores case and returns user management's own spelling, so "cer2023" resolves to
    // "CER2023".
    if (platform::Upper(p.ProgramKey()) == platform::Upper(key)) return p.ProgramKey();
    known += (known.empty() ? "" : ", ") + p.ProgramKey();
  }
  error = "no program " + key + " in user management (known: " + known + ")";
  return "";
}

// Opens user management and checks the administrator: false with `error`.
bool Allowed(const ParsedOptions& o, Session& s, SecretReader& secrets, std::string& error) {
  // The session opens first, so an installation that cannot be found fails before any password is
  // asked.
  return OpenSession(o, s, error) && AdministratorAllows(o, s, secrets, error);
}

// Allowed, for a change of the existing user named by the first argument
// (`what` the command, as its errors say it): false with `error`.
bool AllowedOnUser(const ParsedOptions& o, const char* what, Session& s, int16_t& number, std::string& error) {
  // The number is checked before any password is asked. Positional()[0] exists because remove and
  // set-attribute each declare a fixed count of positionals.
  if (!ParseUserNumber(o.Positional()[0], number)) {
    error = std::string(what) + " takes a user number (1 to 9900)";
    return false;
  }
  SecretReader secrets(o);
  if (!Allowed(o, s, secrets, error)) return false;
  auto users = s.admin.ListUsers();
  if (!users) {
    error = s.admin.LastError();
    return false;
  }
  if (!FindUser(*users, number)) {
    error = "no user " + std::to_string(number);
    return false;
  }
  return true;
}

int List(const ParsedOptions& o) {
  Session s;
  std::string error;
  // Listing needs no administrator login.
  if (!OpenSession(o, s, error)) return Fail(error);
  auto users = s.admin.ListUsers();
  if (!users) return Fail(s.admin.LastError());
  std::printf("%-6s %-20s %-10s %-6s %s\n", "NUMBER", "NAME", "ALIAS", "ADMIN", "PROGRAMS");
  for (const platform::UmUserInfo& u : *users) {
    std::string programs;
    for (const std::string& p : u.programs) programs += (programs.empty() ? "" : ",") + p;
    std::printf("%-6d %-20s %-10s %-6s %s\n", u.user.number, Out(u.user.name).c_str(), Out(u.user.alias).c_str(),
                u.user.administrator ? "yes" : "", Out(programs).c_str());
  }
  return kExitOk;
}

int Add(const ParsedOptions& o) {
  platform::UmUserSpec spec;
  // The name is required, and it is checked before any password is asked.
  spec.name = platform::Utf8ToCp1252(o.Get("name"));
  spec.alias = platform::Utf8ToCp1252(o.Get("alias"));
  spec.administrator = o.Has("administrator");
  if (spec.name.empty()) return Fail("add needs --name NAME");
  if (o.Has("number") && !ParseUserNumber(o.Get("number"), spec.number)) return Fail("--number takes 1 to 9900");

  Session s;
  SecretReader secrets(o);
  std::string error;
  if (!Allowed(o, s, secrets, error)) return Fail(error);
  auto users = s.admin.ListUsers();
  if (!users) return Fail(s.admin.LastError());
  // Names are compared case-insensitively, so "admin" clashes with "ADMIN". A number of 0 counts
  // as not given and is skipped.
  for (const platform::UmUserInfo& u : *users) {
    if (platform::Upper(u.user.name) == platform::Upper(spec.name))
      return Fail("a user named " + u.user.name + " exists already (number " + std::to_string(u.user.number) + ")");
    if (spec.number != 0 && u.user.number == spec.number)
      return Fail("user number " + std::to_string(spec.number) + " belongs to " + u.user.name);
  }
  // The program is checked before the new password is asked, so a bad key costs no typing.
  const std::string program = KnownProgram(s.admin, o.Get("program", kDefaultProgram), error);
  if (program.empty()) return Fail(error);
  SecretRequest request;
  // Uses the UTF-8 name from the options, because SecretReader's prompts and errors are UTF-8.
  request.what = "the password of the new user " + o.Get("name");
  request.file_option = "password-file";
  request.is_new = true;
  // With --password-stdin this is the line after the administrator's, which Allowed has already
  // read.
  if (!secrets.Read(request, spec.password, error)) return Fail(platform::Utf8ToCp1252(error));

  int16_t number = 0;
  // `number` receives the number user management gave the new user, and the program is granted to
  // that number.
  if (!s.admin.AddUser(spec, &number)) return Fail(s.admin.LastError());
  if (!s.admin.GrantProgram(number, program)) return Fail(s.admin.LastError());
  std::printf("user %d %s with %s\n", number, Out(spec.name).c_str(), program.c_str());
  return kExitOk;
}

int Remove(const ParsedOptions& o) {
  int16_t number = 0;
  Session s;
  std::string error;
  if (!AllowedOnUser(o, "remove", s, number, error)) return Fail(error);
  if (!s.admin.RemoveUser(number)) return Fail(s.admin.LastError());
  std::printf("user %d removed\n", number);
  return kExitOk;
}

int SetAttribute(const ParsedOptions& o) {
  const std::vector<std::string>& args = o.Positional();
  int16_t number = 0;
  Session s;
  std::string error;
  if (!AllowedOnUser(o, "set-attribute", s, number, error)) return Fail(error);
  // args[1] is the program key, args[2] the attribute name and args[3] its value. Name and value
  // are stored in Windows-1252 but printed as given.
  const std::string program = KnownProgram(s.admin, args[1], error);
  if (program.empty()) return Fail(error);
  if (!s.admin.SetAttribute(number, program, platform::Utf8ToCp1252(args[2]), platform::Utf8ToCp1252(args[3])))
    return Fail(s.admin.LastError());
  std::printf("user %d: %s %s = %s\n", number, program.c_str(), args[2].c_str(), args[3].c_str());
  return kExitOk;
}

std::vector<OptionSpec> AddOptions() {
  std::vector<OptionSpec> options = {
      ValueOption("name", "NAME", "the user's name (needed)"),
      ValueOption("number", "N", "the user's number, 1 to 9900 (the lowest free one)"),
      ValueOption("alias", "ALIAS", "the user's alias"),
      FlagOption("administrator", "the user is an administrator"),
      ValueOption("program", "KEY", "the program the user may run (CER2023)"),
      PasswordFileOption(),
      RefusedPasswordOption(),
  };
  // The administrator options follow the add-specific ones.
  for (const OptionSpec& a : AdminOptions()) options.push_back(a);
  return options;
}

// Listing takes no positionals and no password options.
const AdminCommand kList({"users list", "the users, their aliases and programs", "", 0, 0, {ArchiveDriveOption()},
                          "Passwords are never shown.\n", List});

const AdminCommand kAdd({"users add", "add a user with the right to a program", "", 0, 0, AddOptions(),
                         "The new user's password is typed twice when asked on a terminal, read from the\n"
                         "first line of --password-file FILE, or read from standard input with\n"
                         "--password-stdin (after the administrator's line).  A name or a number that\n"
                         "exists already and a program unknown to user management are refused.\n\n" +
                             std::string(kAdminRule),
                         Add});

const AdminCommand kRemove({"users remove", "remove a user with his rights and attributes", "NUMBER", 1, 1,
                            AdminOptions(), "The last administrator cannot be removed.\n\n" + std::string(kAdminRule),
                            Remove});

const AdminCommand kSetAttribute({"users set-attribute", "set a user's attribute of a program (FileLav ...)",
                                  "NUMBER PROGRAM-KEY NAME VALUE", 4, 4, AdminOptions(), kAdminRule, SetAttribute});

}  // namespace
}  // namespace qorvan::admin
