// Lib_GESTUTE, drives and paths: the install root of a drive from the
// registry, the install folder of the running program, the user-management
// data drive from DrvUte.ini / drvArc.ini, the single-database logon marker
// and the hosted-workspace name.
#include "framework/users/user_management.h"
#include "framework/users/registry_access.h"
#include "framework/util/run_context.h"
#include "framework/util/numbered_messages.h"
#include "framework/util/system_utilities.h"
#include "platform/fs.h"
#include "platform/msgbox.h"
#include "platform/sysroot.h"
#include "platform/system.h"

namespace qorvan {
namespace {

// Registry key with one value per drive name, holding the install root on that drive.
constexpr const char* kRootPathKey = "SOFTWARE\\AutoSetupInfo_Unif\\InstalledProcInfo\\RootPath";

// ArchiviUNC of drvArc.ini; false (after the message that ends the run)
// when the file is missing or empty.
bool ReadArchiviUNCChecked(std::string& value) {
  const std::string path = GetInstallFolder() + "drvArc.ini";
  // A missing file and an empty one are treated alike: the error box is shown and the
  // end-of-application hook runs before false returns.
  if (platform::FileSize(path) <= 0) {
    platform::ShowMessageBox("File " + path +
                                 " non trovato.\r\nE' necessario disinstallare dal pannello di "
                                 "controllo il programma\r\nGestione Utenti e reinstallare una "
                                 "qualsiasi procedura.",
                             platform::kMbOk | platform::kMbIconError);
    RunEndApplicationHook();
    value.clear();
    return false;
  }
  value = ReadIniString("Drive", "ArchiviUNC", path, 100);
  return true;
}

}  // namespace

std::string ReadInstallRoot(const std::string& drive) {
  return RegReadValue(RegRoot::kLocalMachine, kRootPathKey, drive);
}

bool WriteInstallRoot(const std::string& drive, const std::string& root) {
  return RegWriteValue(RegRoot::kLocalMachine, kRootPathKey, drive, root);
}

// Warns when no root is recorded for the drive, but still returns the empty text; callers must
// check it.
std::string GetInstallRoot(const std::string& drive) {
  std::string root = ReadInstallRoot(drive);
  if (root.empty()) {
    platform::ShowMessageBox(
        "Nel drive " + drive + " non \xE8 stata eseguita nessuna installazione del programma",
        platform::kMbOk | platform::kMbIconWarning);
  }
  return root;
}

std::string GetInstallFolder() {
  // Keeps the current directory up to and including the first backslash after its first three
  // characters. "C:\Prog\Bin" gives "C:\Prog\", while "C:\Prog" or a shorter directory gives "".
  std::string cd = platform::CurrentDirectory();
  size_t slash = cd.size() > 3 ? cd.find('\\', 3) : std::string::npos;
  return slash == std::string::npos ? std::string() : cd.substr(0, slash + 1);
}

std::string ReadDbUtentiDrive() {
  return ReadIniString("Drive", "DbUtenti", GetInstallFolder() + "DrvUte.ini", 100);
}

std::string ReadArchiviUNC() {
  std::string value;
  ReadArchiviUNCChecked(value);
  return value;
}

bool GetUserManagementDataFolder(std::string& folder) {
  std::string drive = ReadDbUtentiDrive();
  // The DrvUte.ini drive wins. drvArc.ini is read only when that drive is empty, and a missing
  // drvArc.ini fails the whole lookup.
  if (drive.empty() && !ReadArchiviUNCChecked(drive)) return false;
  const std::string install = GetInstallFolder();
  // Appends the install folder without its two-character drive prefix: drive "Z:" with install
  // "C:\Prog\" gives "Z:\Prog\".
  folder = drive + (install.size() > 2 ? install.substr(2) : std::string());
  return true;
}

std::string GetLockFolder() {
  // A drive with no recorded root shows the warning and yields a path with an empty root segment.
  return ArchiveDrive() + "\\" + GetInstallRoot(ArchiveDrive()) + "\\Utenti\\Lock";
}

bool IsDbUnicoLogon() {
  std::string base = platform::GetEnv("LOCALAPPDATA");
  if (base.empty()) return false;
  // A host path (Linux profile folder) keeps host separators; HostPath
  // passes such a path through unchanged.
  const char sep = base.front() == '/' ? '/' : '\\';
  if (base.back() != '\\' && base.back() != '/') base += sep;
  // On a host path the marker is looked for with '/' separators throughout.
  return platform::PathExists(base + "Tarnwick" + sep + "KovaMenuLogon.xml");
}

std::string GetWorkspaceName() {
  std::string ws = platform::GetEnv("DIVARIV_WS");
  // A trailing slash is dropped first, so "/a/ws/" and "/a/ws" both give "ws"; a value without '/'
  // comes back whole.
  if (!ws.empty() && ws.back() == '/') ws.pop_back();
  size_t slash = ws.rfind('/');
  return slash == std::string::npos ? ws : ws.substr(slash + 1);
}

bool DebugMessagesEnabled() {
  // Any non-empty programma entry in vaycapture.ini turns debug messages on without reading the
  // options file.
  if (!ReadIniString("Ambiente", "programma", "vaycapture.ini", 100).empty()) return true;
  std::string options;
  // For this login the options file is read from the install root on the archive drive instead of
  // the install folder.
  if (GetLoginUserText() == "VESPRIN")
    options = ArchiveDrive() + "\\" + GetInstallRoot(ArchiveDrive()) + "\\Options.ini";
  else
    options = GetInstallFolder() + "Options.ini";
  const std::string value = ReadIniString("OPTIONS", "AbilitaMessaggiDebug", options, 100);
  // Any value other than "" or "0" turns them on, so "no" counts as on.
  return !value.empty() && value != "0";
}

}  // namespace qorvan
