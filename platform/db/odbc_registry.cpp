// Writing the project's odbcinst.ini and pointing unixODBC at it.
#include "platform/db/odbc_registry.h"

#include <cstdlib>
#include <mutex>

#include "platform/fs.h"
#include "platform/sysroot.h"

namespace qorvan::platform::db {
namespace {

// Folders where Debian and other distributions put ODBC driver libraries.
const char* const kDriverFolders[] = {
    "/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc", "/usr/lib/odbc",
    "/usr/lib64", "/usr/local/lib/odbc", "/usr/local/lib"};

// Returns the first folder in list order that holds the file, or "" when none has it.
std::string FindDriver(const std::string& file) {
  for (const char* folder : kDriverFolders) {
    std::string path = std::string(folder) + "/" + file;
    if (PathExists(path)) return path;
  }
  return "";
}

}  // namespace

std::string OdbcRegistryFolder() { return SystemRoot() + "/odbc"; }

std::string OdbcDriverRegistryText() {
  // The [ODBC] section is written even when no driver is found.
  std::string text = "[ODBC]\nTrace=No\n";
  std::string pg = FindDriver("psqlodbcw.so");
  if (!pg.empty()) {
    text += "\n[PostgreSQL Unicode]\nDescription=PostgreSQL ODBC driver (Unicode)\nDriver=" + pg +
            "\nDebug=0\nCommLog=0\nUsageCount=1\n";
  }
  std::string maria = FindDriver("libmaodbc.so");
  if (!maria.empty()) {
    // The MariaDB driver is listed under two names, so connection strings naming either one load
    // the same library.
    for (const char* name : {"MariaDB Unicode", "MySQL ODBC 5.3 Unicode Driver"}) {
      text += std::string("\n[") + name + "]\nDescription=MariaDB Connector/ODBC (Unicode)\nDriver=" +
              maria + "\nThreading=0\nUsageCount=1\n";
    }
  }
  std::string tds = FindDriver("libtdsodbc.so");
  if (!tds.empty()) {
    text += "\n[FreeTDS]\nDescription=FreeTDS (SQL Server)\nDriver=" + tds + "\nUsageCount=1\n";
  }
  return text;
}

bool WriteOdbcDriverRegistry() {
  std::string text = OdbcDriverRegistryText();
  // "Driver=" appears only when at least one driver section was added.
  if (text.find("Driver=") == std::string::npos) return false;
  std::string folder = OdbcRegistryFolder();
  if (!MakeHostDirs(folder)) return false;
  return WriteFileAtomic(folder + "/odbcinst.ini", text);
}

void PrepareOdbcEnvironment() {
  static std::once_flag once;
  std::call_once(once, [] {
    // An ODBCSYSINI already set is left unchanged, and no file is written.
    if (std::getenv("ODBCSYSINI") != nullptr) return;
    std::string folder = OdbcRegistryFolder();
    // The result of the write is not checked; ODBCSYSINI is set to the folder either way.
    if (!PathExists(folder + "/odbcinst.ini")) WriteOdbcDriverRegistry();
    // unixODBC reads the variable at each lookup; no ODBC call has run yet.
    setenv("ODBCSYSINI", folder.c_str(), 0);
  });
}

}  // namespace qorvan::platform::db
