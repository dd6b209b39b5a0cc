// Process entry of qorvan.  For now it answers --help and refuses everything
// else; the import run is wired in by the driver.
#include <cstdio>
#include <cstring>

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
    "The workstation is the folder named by QORVAN_SYSROOT.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::fputs("qorvan: not yet wired\n", stderr);
  return 1;
}
