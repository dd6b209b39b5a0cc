// qorvan-admin locks: the lock files of an installation's lock folder (the
// operation locks "*.ope" and the program locks "*.lck"), each shown held or
// stale with the user and process that wrote it; --remove-stale deletes the
// stale ones, which nobody holds any more.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/cp1252.h"
#include "platform/fs.h"
#include "platform/lockfile.h"
#include "platform/profile.h"
#include "tools/admin/admin_command.h"
#include "tools/admin/admin_installation.h"

namespace qorvan::admin {
namespace {

int Fail(const std::string& text) {
  std::fprintf(stderr, "qorvan-admin locks: %s\n", platform::Cp1252ToUtf8(text).c_str());
  return kExitFailed;
}

bool IsLockFileName(const std::string& name) {
  std::string up = platform::Upper(name);
  return up.size() > 4 && (up.compare(up.size() - 4, 4, ".OPE") == 0 || up.compare(up.size() - 4, 4, ".LCK") == 0);
}

int Locks(const ParsedOptions& o) {
  Installation installation;
  std::string error;
  if (!FindInstallation(o, installation, error)) return Fail(error);
  const std::string folder = installation.DataFolder() + "\\Utenti\\Lock";
  const bool remove = o.Has("remove-stale");
  std::printf("%s\n", platform::Cp1252ToUtf8(folder).c_str());
  int held = 0, stale = 0;
  for (const std::string& name : platform::FindFiles(folder + "\\*")) {
    if (!IsLockFileName(name)) continue;
    const std::string path = folder + "\\" + name;
    std::string text, user, pid;
    if (platform::ReadWholeFile(path, text)) {
      platform::IniDocument ini;
      ini.Parse(text);
      ini.Get("Lock", "UserName", user);
      ini.Get("Lock", "ProcessId", pid);
    }
    const bool is_held = platform::IsLockFileHeld(path);
    std::string state = is_held ? "held" : "stale";
    if (!is_held && remove) state = platform::RemoveIfStale(path) ? "removed" : "stale (not removed)";
    (is_held ? held : stale)++;
    std::printf("  %-20s %-12s pid %-8s %s\n", state.c_str(), platform::Cp1252ToUtf8(user).c_str(), pid.c_str(),
                platform::Cp1252ToUtf8(name).c_str());
  }
  std::printf("%d held, %d stale\n", held, stale);
  if (remove) {
    // The spare files of operation locks that ended processes left (no
    // listing shows them; the next process locking here would remove them).
    const int spares = platform::RemoveStaleSpares(folder);
    if (spares > 0) std::printf("%d spare lock files of ended processes removed\n", spares);
  }
  return kExitOk;
}

const AdminCommand kLocks({"locks",
                           "the lock files of user management, held and stale",
                           "",
                           0,
                           0,
                           {ArchiveDriveOption(), FlagOption("remove-stale", "delete the stale lock files, which nobody holds")},
                           "Each lock file of the lock folder (operation locks *.ope, program locks *.lck)\n"
                           "is shown held or stale with the user and process that wrote it.\n",
                           Locks});

}  // namespace
}  // namespace qorvan::admin
