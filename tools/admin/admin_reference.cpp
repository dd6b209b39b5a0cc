// qorvan-admin reference load: fills the nation and INPS-office tables of the
// reference database from CSV files ("code;description"), on whatever dialect
// ServerConfig.ini of the installation names.
#include <cstdio>

#include "framework/sql/reference_data.h"
#include "framework/users/user_management.h"
#include "framework/util/run_context.h"

#include "platform/cp1252.h"
#include "tools/admin/admin_command.h"
#include "framework/util/framework_hooks.h"

namespace qorvan::admin {
namespace {

int Reference(const std::vector<std::string>& args) {
  Options o(args);
  if (o.Positional().empty() || o.Positional()[0] != "load" || (!o.Has("nations") && !o.Has("offices"))) {
    std::fprintf(stderr,
                 "usage: qorvan-admin reference load [--nations FILE.csv] [--offices FILE.csv] [--archive-drive D]\n"
                 "  CSV: one row a line, code;description (Windows-1252, or UTF-8 with a byte-order mark)\n");
    return 1;
  }
  std::string drive = o.Get("archive-drive", "D").substr(0, 1) + ":";
  // A failure is reported here rather than ending the command.
  Hooks().end_application = [] {};
  std::string root = GetInstallRoot(drive);
  if (root.empty()) {
    std::fprintf(stderr, "qorvan-admin reference: no installation on %s (run qorvan-admin install)\n", drive.c_str());
    return 1;
  }
  SetArchiveDrive(drive);
  if (!CreateUserManagement(drive + "\\" + root)) {
    std::fprintf(stderr, "qorvan-admin reference: user management of %s\\%s not reachable\n", drive.c_str(),
                 root.c_str());
    return 1;
  }
  ReferenceLoadResult r = LoadReferenceCsvFiles(o.Get("nations"), o.Get("offices"));
  Hooks().end_application = nullptr;
  if (!r.ok) {
    std::fprintf(stderr, "qorvan-admin reference: nothing loaded: %s\n", platform::Cp1252ToUtf8(r.error).c_str());
    return 1;
  }
  std::printf("reference tables: %d nations, %d INPS offices written\n", r.nations, r.offices);
  return 0;
}

const AdminCommand kReference("reference", "load the nation and INPS-office tables from CSV files", Reference);

}  // namespace
}  // namespace qorvan::admin
