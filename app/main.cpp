// Process entry of qorvan: the start conditions, the hidden host window (here
// the form-property object of the run), the import driver, and the orderly
// end (archives closed, run deregistered).  Every hook the framework calls
// into the program and the archive layer is installed first.
//
// Exit status: 0 after an orderly end of a run that imported; 1 when the
// run imported nothing (no installation for the archive drive, a refused
// start, a failed argument, folder or input-file check); 2 after an end
// through EndApplication (a fatal message, another instance running, no
// default printer); 3 when an archive write failure of the store (full disk,
// read-only database) stopped the transfer part way; 4 when the transfer ran
// to its end but records were refused for an archive error; 5 when the
// archive database could not be opened and nothing was imported; 6 when
// there was nothing to import (an unusable import folder, a shifted command line).
#include <cstdio>
#include <cstring>

#include "app/key_hook.h"
#include "app/operator_hints.h"
#include "app/run_areas.h"
#include "app/import_driver.h"
#include "app/startup_hook.h"
#include "framework/archive/keyed_operations.h"
#include "framework/util/framework_hooks.h"
#include "framework/records/form_state.h"
#include "framework/users/user_management.h"
#include "framework/users/program_start_end.h"
#include "framework/util/system_utilities.h"
#include "platform/system.h"
#include "platform/version.h"

namespace {

constexpr const char* kUsage =
    "usage: qorvan PROGRAM-DRIVE ARCHIVE-DRIVE IMPORT-FOLDER ARCHIVE-NUMBER REPORT-FLAG USER-NUMBER\n"
    "       qorvan --help | --version\n"
    "\n"
    "Imports the monthly withholding breakdown (CU-ANA, PERC-ANA, CU-MEN1, CU-MEN2)\n"
    "into the CU 2023 archives.  Six blank-separated fields:\n"
    "  1 program drive   drive letter of the program folder (dictionary files)\n"
    "  2 archive drive   drive letter of the archives\n"
    "  3 import folder   drive letter and folder of the input files (C:\\EXP);\n"
    "                    no blanks in it\n"
    "  4 archive number  working archive, 1 to 999 (otherwise 001)\n"
    "  5 report flag     1 = print or show the transfer report at the end\n"
    "  6 user number     0 or empty = start with login; else start for that user\n"
    "\n"
    "Run it from the program folder, <program drive>:\\<install root>\\2023\\CU-2023\n"
    "(for the demo: cd \"$QORVAN_SYSROOT/drives/c/MERA-STD/2023/CU-2023\"): the\n"
    "current directory tells user management where the installation lies.\n"
    "The workstation is the folder named by QORVAN_SYSROOT (default\n"
    "$HOME/.local/share/qorvan); drive letters are its folders drives/<letter>\n"
    "or the lines of its drives.ini.  The transfer report is QORMD<user>.TXT in\n"
    "the LOG folder of the archives; a summary per input file follows on standard\n"
    "error, and a progress line while standard error is a terminal.  Files the\n"
    "program creates are readable by their owner only, unless qorvan.ini in the\n"
    "workstation folder says [Files] GroupAccess=1 (the owner's group too).\n"
    "Exit status:\n"
    "  0 imported: every record transferred, or reported with a reason of its own\n"
    "    (declaration in use by another workstation, no declaration, no period)\n"
    "  1 nothing imported: refused start, failed check, or an input file that\n"
    "    cannot be used (wrong length, unreadable, a folder, a pipe or device)\n"
    "  2 ended by a fatal message (also: another qorvan running on this\n"
    "    workstation, a workstation folder that cannot be written)\n"
    "  3 stopped part way by an archive write failure (full disk, lost server)\n"
    "  4 ran to the end, but records were refused for an archive error\n"
    "    (report lines \"Errore scrittura archivio\")\n"
    "  5 the archive database could not be opened (server unreachable, password\n"
    "    refused, database missing): nothing imported\n"
    "  6 nothing to import: the import folder is missing, a file, unreadable, on\n"
    "    a drive that is no folder, above its drive or too long, or the command\n"
    "    line has more than six fields\n"
    "  7 ran to the end, but an input file was left out whole: the same content\n"
    "    was already imported into this archive (report line \"File gia'\n"
    "    importato\"); qorvan.ini [Import] RefuseSameFiles=0 switches this off\n";

void InstallHooks() {
  using namespace qorvan;
  InstallRunHooks();          // start-up hook, area release, EndApplication
  InstallArchiveHooks();      // record store start and end, archive number
  InstallApplicationHooks();  // initial key, derived fields, lock check
  Hooks().archive_folder = [](const std::string& n) { return GetArchiveFolder(n); };
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qorvan;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("qorvan %s\n", kVersion);
    return 0;
  }
  platform::ApplyFileAccessPolicy();
  SetProcessCommandLine(argc, argv);
  InstallHooks();
  AddStartHints();

  CheckStartConditions();
  // The host window: its form-property object is the run's form state.
  ResetFormProperties();

  const int outcome = RunImport();

  if (CountPosBlk() > 0) CloseAllFiles();
  ResetFormProperties();
  EndProgramRun(0);
  return outcome;
}
