// Lib_GESTUTE: the run's link with user management — start and end of a run,
// the program objects and per-user attributes, the install root and folders
// of the workstation, and the operation lock files between workstations.
//
// One run state per process (the service object, the current user, the
// program key, the started and by-number flags, the program collection) lives
// behind these functions.  Failures are shown as the fixed user-management
// messages (ShowUserMessage); an error-icon message ends the run through the
// end-of-application hook (Lib_UTIWIN2), so in production a function that
// shows one does not return.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qorvan {

// What the framework reads of a program of user management.
struct ProgramObject {
  std::string Key;           // procedure code, e.g. "CER"
  std::string Year;          // "2023", or "" for year flag 0
  std::string name;
  std::string Id;
  std::string Icon16x16;     // Base64 picture
  std::string Drive;         // drive text of the program's installation
  std::string ArchiveDrive;  // drive text of its archives
  std::string CompletePath;  // folder of the program under the drive, e.g. "\MERA-STD\2023\CU-2023"
};

// ---- Program numbers and keys ------------------------------------------------

// Procedure code of a program number ("" when unknown): 46 "CER", 16 "DEVADU" ...
std::string GetProcedureCode(int program_number);
// Code + "2023" (year flag 1), + "2022" (other non-zero flags), code alone for 0.
std::string GetProgramKey(int program_number, int year_flag);

// ---- Start and end -----------------------------------------------------------

// Creates the user-management service and initialises it on `data_folder`
// (archive drive + "\" + install root) with the access code of qorvan.ini.
// False after message 95158 (which ends the run).  Replaces any earlier
// service and forgets the current user and the program objects.
bool CreateUserManagement(const std::string& data_folder);
// The normal start (temporary user for "VESPRIN" / "ACCESSO_CF"); true when the
// run may go on.  Fills the user record, registers the run, runs the start-up
// hook, starts the activity log and the record store.  False without a message
// for a refused login; after a warning for a program held exclusively
// (95052) or a run the service refuses; after an error message (95158, 95184,
// 95185, which end the run) otherwise.
bool LoginAndStartProgram(int program_number, int year_flag, const std::string& user_text,
                          const std::string& password_text, const std::string& archive_text);
// The start for the user number already in the user record, without login
// and without registering the run; sets the user number to 0 when it fails
// (service not created, unknown user number: a warning).
void StartProgramForUser(int program_number, int year_flag, bool run_startup_hook);
// Deregisters the run (force flag -1: even when the run was never registered).
// A failed deregistration shows the warning "Errore chiamata alla gestione
// utenti (fine del programma) " + the service's error.  Clears the started flag.
void EndProgramRun(int force_flag);
// True once StartProgram registered the run (and until EndProgramRun).
bool IsProgramStarted();

// True when the debug-messages switch is on: the capture INI's
// [Ambiente] programma is not empty, or else Options.ini's
// [OPTIONS] AbilitaMessaggiDebug is neither empty nor "0".  Options.ini lies in
// the archive drive's install root for the login user "VESPRIN", otherwise in
// the install folder.  Read anew at every call; changes nothing.
bool DebugMessagesEnabled();

// ---- Program objects and attributes ----------------------------------------

// The program object of a program number and year flag; with a year text and a
// non-zero flag the key's year is replaced by it.  Never fails: a program
// user management does not know comes back with its key alone.  The object
// stays valid until the next start or CreateUserManagement.
const ProgramObject& GetProgramObject(int program_number, int year_flag, const std::string& year_text);
const ProgramObject& GetCurrentProgram();
std::string GetProgramIcon();       // decoded picture bytes ("" when none)
const std::string& GetLoginUserText();
// The stored value, or nullopt (Null) when nothing is stored.
std::optional<std::string> GetProgramAttribute(int program_number, int year_flag, const std::string& name);
// Stores nothing for user 0 or the administrator; message 95180 when refused.
void SetProgramAttribute(int program_number, int year_flag, const std::string& name, const std::string& value);
// Id of the current user of user management ("0" when none).
std::string GetCurrentUserId();
// Test seam: the program object answered for a program number and year flag
// without a user-management database behind it.
// While test objects are set and no service exists, LockProgramExclusive
// succeeds (there is no other run to keep off).
void SetProgramObjectForTesting(int program_number, int year_flag, const ProgramObject& program);
void ClearProgramObjectsForTesting();
// Test seam: the current user (Id and name) without a service behind it.
void SetCurrentUserForTesting(int32_t id, const std::string& name);
bool ProgramObjectsSetForTesting();

// The fixed user-management messages (90012, 95052, 95158, ...): %1 and %2
// replaced; an error-icon message ends the run.
void ShowUserMessage(int number, const std::string& t1 = "", const std::string& t2 = "");

// Forgets the whole run state (service, user, flags, program objects, held
// operation locks, test objects); the user record is left alone.  For tests.
void ResetUserManagementForTesting();

// ---- Drives and paths ----------------------------------------------------------

// The access code of user management: [UserManagement] AccessCode= of
// <system root>/qorvan.ini ("" when missing).
std::string GetAccessCode();
// The data folder user management is created on when the start itself
// creates it: DbUtenti of DrvUte.ini, else ArchiviUNC of drvArc.ini, followed
// by the install folder from its third character.  False when drvArc.ini is
// needed and missing (after its message, which ends the run).
bool GetUserManagementDataFolder(std::string& folder);
// The lock folder of the operation locks: ArchiveDrive + "\" + install root
// of that drive + "\Utenti\Lock".
std::string GetLockFolder();

// Install root of a drive from the registry; "" with a warning when none.
std::string GetInstallRoot(const std::string& drive);
// The same registry value without the warning ("" when none); for tools.
std::string ReadInstallRoot(const std::string& drive);
// Writes the install root of a drive into the registry; false when refused.
bool WriteInstallRoot(const std::string& drive, const std::string& root);
// First-level folder of the current directory with drive and trailing "\".
std::string GetInstallFolder();
std::string ReadDbUtentiDrive();
// Ends the run (message) when drvArc.ini is missing or empty.
std::string ReadArchiviUNC();
bool IsDbUnicoLogon();
std::string GetWorkspaceName();

// ---- Operation locks -----------------------------------------------------------

// 1 when the lock is held by this process now, 0 when another holder has it,
// -1 when the lock file cannot be written (lock folder read-only, disk full;
// after a warning).
int LockOperation(const std::string& key, int program_number, int year_flag, const std::string& archive);
// -1 when released or not held here, 0 when removing failed (the run ends).
int UnlockOperation(const std::string& key, int program_number, int year_flag, const std::string& archive);
// The full Windows path of the lock file LockOperation would use.
std::string GetOperationLockPath(const std::string& key, int program_number, int year_flag,
                                 const std::string& archive);
// Program number -1 = this program.  False after message 90012.
bool LockProgramExclusive(int program_number, int year_flag);
void UnlockProgramExclusive(int program_number, int year_flag);

}  // namespace qorvan
