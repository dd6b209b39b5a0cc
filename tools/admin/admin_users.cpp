// qorvan-admin users: lists, adds and removes the users of an installation's
// user management and sets a per-user program attribute.  The installation is
// found as the program finds it: the install root of the archive drive in the
// registry, the access code in qorvan.ini.  Passwords are never printed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/users/user_management.h"
#include "platform/cp1252.h"
#include "platform/usermgmt/um_admin.h"
#include "tools/admin/admin_command.h"

namespace qorvan::admin {
namespace {

constexpr const char* kUsage =
    "usage: qorvan-admin users [--archive-drive D] COMMAND\n"
    "  list\n"
    "  add --name NAME --password PW [--number N] [--alias A] [--administrator] [--program KEY]\n"
    "  remove NUMBER\n"
    "  set-attribute NUMBER PROGRAM-KEY NAME VALUE\n";

int Fail(const std::string& text) {
  std::fprintf(stderr, "qorvan-admin users: %s\n", platform::Cp1252ToUtf8(text).c_str());
  return 1;
}

std::string Out(const std::string& text) { return platform::Cp1252ToUtf8(text); }

bool ParseNumber(const std::string& text, int16_t& out) {
  char* end = nullptr;
  long n = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || n < 1 || n > 9999) return false;
  out = static_cast<int16_t>(n);
  return true;
}

int List(platform::UserManagementAdmin& admin) {
  auto users = admin.ListUsers();
  if (!users) return Fail(admin.LastError());
  std::printf("%-6s %-20s %-10s %-6s %s\n", "NUMBER", "NAME", "ALIAS", "ADMIN", "PROGRAMS");
  for (const platform::UmUserInfo& u : *users) {
    std::string programs;
    for (const std::string& p : u.programs) programs += (programs.empty() ? "" : ",") + p;
    std::printf("%-6d %-20s %-10s %-6s %s\n", u.user.number, Out(u.user.name).c_str(), Out(u.user.alias).c_str(),
                u.user.administrator ? "yes" : "", Out(programs).c_str());
  }
  return 0;
}

int Add(platform::UserManagementAdmin& admin, const Options& o) {
  platform::UmUserSpec spec;
  spec.name = platform::Utf8ToCp1252(o.Get("name"));
  spec.password = o.Get("password");
  spec.alias = platform::Utf8ToCp1252(o.Get("alias"));
  spec.administrator = o.Has("administrator");
  if (o.Has("number") && !ParseNumber(o.Get("number"), spec.number)) return Fail("--number takes 1 to 9900");
  if (spec.name.empty() || spec.password.empty()) return Fail("add needs --name and --password");
  const std::string program = o.Get("program", "CER2023");
  int16_t number = 0;
  if (!admin.AddUser(spec, &number)) return Fail(admin.LastError());
  if (!admin.GrantProgram(number, program)) return Fail(admin.LastError());
  std::printf("user %d %s with %s\n", number, Out(spec.name).c_str(), program.c_str());
  return 0;
}

int Users(const std::vector<std::string>& args) {
  Options o(args);
  const std::vector<std::string>& pos = o.Positional();
  if (o.Has("help") || pos.empty()) {
    std::fputs(kUsage, pos.empty() && !o.Has("help") ? stderr : stdout);
    return o.Has("help") ? 0 : 1;
  }
  std::string letter = o.Get("archive-drive", "D").substr(0, 1);
  const std::string drive = platform::Upper(letter) + ":";
  const std::string root = ReadInstallRoot(drive);
  if (root.empty()) return Fail("no installation on " + drive + " (run qorvan-admin install)");
  platform::UserManagementAdmin admin;
  if (!admin.Open(drive + "\\" + root, GetAccessCode())) return Fail(admin.LastError());

  const std::string& command = pos[0];
  if (command == "list" && pos.size() == 1) return List(admin);
  if (command == "add" && pos.size() == 1) return Add(admin, o);
  int16_t number = 0;
  if (command == "remove" && pos.size() == 2) {
    if (!ParseNumber(pos[1], number)) return Fail("remove takes a user number");
    if (!admin.RemoveUser(number)) return Fail(admin.LastError());
    std::printf("user %d removed\n", number);
    return 0;
  }
  if (command == "set-attribute" && pos.size() == 5) {
    if (!ParseNumber(pos[1], number)) return Fail("set-attribute takes a user number");
    if (!admin.SetAttribute(number, pos[2], platform::Utf8ToCp1252(pos[3]), platform::Utf8ToCp1252(pos[4])))
      return Fail(admin.LastError());
    std::printf("user %d: %s %s = %s\n", number, pos[2].c_str(), pos[3].c_str(), pos[4].c_str());
    return 0;
  }
  std::fputs(kUsage, stderr);
  return 1;
}

const AdminCommand kUsers("users", "list, add, remove users; set a program attribute (users --help)", Users);

}  // namespace
}  // namespace qorvan::admin
