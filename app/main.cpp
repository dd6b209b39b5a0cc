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
// archive database could not be opened and nothing was imported.
#include <cstdio>
#include <cstring>

#include "app/key_hook.h"
#include "app/run_areas.h"
#include "app/import_driver.h"
#include "app/startup_hook.h"
#include "framework/archive/keyed_operations.h"
#include "framework/util/framework_hooks.h"
#include "framework/records/form_state.h"
#include "framework/users/user_management.h"
#include "framework/users/program_start_end.h"
#include "framework/util/system_utilities.h"

namespace {

constexpr const char* kUsage =
    "usage: qorvan PROGRAM-DRIVE ARCHIVE-DRIVE IMPORT-FOLDER ARCHIVE-NUMBER REPORT-FLAG USER-NUMBER\n"
    "\n"
    "Imports the monthly withholding breakdown (CU-ANA, PERC-ANA, CU-MEN1, CU-MEN2)\n"
    "into the CU 2023 archives.  Six blank-separated fields:\n"
    "  1 program drive   drive letter of the program folder (dictionary files)\n"
    "  2 archive drive   drive letter of the archives\n"
    "  3 import folder   drive letter and folder of the input files (C:\\EXP)\n"
    "  4 archive number  working archive, 1 to 999 (otherwise 001)\n"
    "  5 report flag     1 = print or show the transfer report at the end\n"
    "  6 user number     0 or empty = start with login; else start for that user\n"
    "\n"
    "The workstation is the folder named by QORVAN_SYSROOT.  The transfer report\n"
    "is QORMD<user>.TXT in the LOG folder of the archives.\n"
    "Exit status:\n"
    "  0 imported: every record transferred, or reported with a reason of its own\n"
    "    (declaration in use by another workstation, no declaration, no period)\n"
    "  1 nothing imported (refused start or failed check)\n"
    "  2 ended by a fatal message\n"
    "  3 stopped part way by an archive write failure (full disk, lost server)\n"
    "  4 ran to the end, but records were refused for an archive error\n"
    "    (report lines \"Errore scrittura archivio\")\n"
    "  5 the archive database could not be opened (server unreachable, password\n"
    "    refused, database missing): nothing imported\n";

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
  SetProcessCommandLine(argc, argv);
  InstallHooks();

  CheckStartConditions();
  // The host window: its form-property object is the run's form state.
  ResetFormProperties();

  const int outcome = RunImport();

  if (CountPosBlk() > 0) CloseAllFiles();
  ResetFormProperties();
  EndProgramRun(0);
  return outcome;
}
