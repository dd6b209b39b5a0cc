// The run folders, without a drive: program folder "\<root>\2023\CU-2023", the
// archives folder "\ARCHIVI" under it, with "\LOG", "\ELAB", "\TMP", "\CFG" and
// the archive-number template "\xxx".  Set once by the driver from the install
// root; read by archive naming, work-file names and the archive folder.
#pragma once
#include <string>

namespace qorvan {

void SetRunFolders(const std::string& install_root);
void ClearRunFolders();
bool RunFoldersSet();

const std::string& ProgramFolder();       // "\R\2023\CU-2023"
const std::string& ArchivesFolder();      // program folder + "\ARCHIVI"
const std::string& LogFolder();           // archives folder + "\LOG"
const std::string& WorkFolder();          // + "\ELAB"
const std::string& RunTempFolder();       // + "\TMP"
const std::string& ConfigFolder();        // + "\CFG"
const std::string& ArchiveTemplate();     // + "\xxx" ("" while unset)

}  // namespace qorvan
