// Operator hints (see the header).
#include "app/operator_hints.h"

#include "platform/msgbox.h"
#include "platform/sysroot.h"

namespace qorvan {

// Both hints point to the workstation's qorvan.ini; main installs them before
// CheckStartConditions, so they already follow any start message.
void AddStartHints() {
  const std::string ini = platform::SystemRoot() + "/qorvan.ini";
  platform::AddMessageHint("Stampante Predefinita",
                           "la stampante si indica in " + ini +
                               ", sezione [Printer]: Default=PDF tiene il report in un file PDF, oppure il nome "
                               "di una stampante CUPS (lpstat -p le elenca).");
  platform::AddMessageHint("Codice di accesso",
                           "il codice di accesso della gestione utenti si legge in " + ini +
                               ", sezione [UserManagement], chiave AccessCode; una postazione lo riceve con "
                               "qorvan-admin install --join, che lo prende dal file Utenti\\join.ini "
                               "dell'unit\xE0 degli archivi.");
}

void AddRunHints(const std::string& program_drive, const std::string& program_folder,
                 const std::string& archive_drive) {
  const std::string drives_ini = platform::SystemRoot() + "/drives.ini";
  // The program folder hint waits until the install root is known; before that the folder is "".
  if (!program_folder.empty()) {
    const std::string folder = program_drive + program_folder;
    platform::AddMessageHint("drvArc.ini",
                             "qorvan si avvia dalla cartella del programma " + folder + ": cd " +
                                 platform::HostPath(folder) + " (la cartella corrente dice dove sta l'installazione).");
  }
  // At least a letter and one more character are needed; the first character alone names the host
  // folder and the drives.ini line, and the message text includes the whole drive so the hint
  // follows only messages about it.
  if (archive_drive.size() >= 2) {
    const std::string letter = archive_drive.substr(0, 1);
    platform::AddMessageHint("Nel drive " + archive_drive + " non",
                             "l'unit\xE0 " + archive_drive + " \xE8 la cartella " +
                                 platform::DriveFolder(letter[0]) + " (riga " + letter + "=/cartella della sezione "
                                 "[Drives] di " + drives_ini + "); un'installazione si fa con qorvan-admin install "
                                 "--archive-drive " + letter + ".");
  }
}

}  // namespace qorvan
