// The user-management service: users, their programs and rights, per-user
// program attributes, run registrations, temporary users and the exclusive
// program lock files, over the SQLite database of a user-management data
// folder (<data folder>\Utenti\utenti.db) shared by every process and
// workstation that uses the folder.  One object per process, created at
// program start and kept until the end.
//
// No member throws.  Boolean members answer false and leave the reason in
// LastError(); members that hand out objects or collections answer nullopt
// on failure (NewUserTemp when no temporary user can be made, GetAllPrograms
// when the programs cannot be read ...).
//
// Runs: StartProgram registers (user, program key, process id, machine,
// system root); EndProgram removes the registration.  A registration whose
// process no longer lives on this machine counts as ended; one of another
// machine counts as running until that machine ends it.
//
// Program locks: LockProgram keeps <key>.lck open under an exclusive lock in
// the lock folder (<data folder>\Utenti\Lock) until UnlockProgram, the
// object's end or the process's end.  It is refused while another process
// holds the file or while another live run of the program is registered;
// while it is held StartProgram of another process is refused, so the lock
// really keeps the program to one run.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/usermgmt/um_objects.h"
#include "platform/usermgmt/um_program_locks.h"

namespace qorvan::platform {

class UmStore;

class UserManagement {
 public:
  UserManagement();
  // Releases the program locks still held (their files are deleted).
  // Run registrations stay until EndProgram or the process ends.
  ~UserManagement();
  UserManagement(const UserManagement&) = delete;
  UserManagement& operator=(const UserManagement&) = delete;

  // Opens the database of `data_folder` (Windows path: archive drive + "\" +
  // install root) and checks `access_code` against the one stored when the
  // database was created.  False when the database is missing (it is made by
  // the installer, UserManagementAdmin::Create), unreadable, or the code
  // differs.  Forgets the logged-in user and any earlier database.
  bool Initialize(const std::string& data_folder, const std::string& access_code);

  // Every program, keyed by program key; nullopt on failure.
  std::optional<UmProgramCollection> GetAllPrograms();

  // Makes a temporary user "Temp#01" .. "Temp#99" (password: its own name)
  // with the right to the program of `program_id`, and returns its name.  A
  // temporary user whose runs have all ended, or that never started a run and
  // was made more than a minute ago, is taken again (its rights, attributes
  // and registrations are cleared).  nullopt when all 99 are in use
  // ("Numero utenti superiore a 99."), for an unknown program id, or on failure.
  std::optional<std::string> NewUserTemp(int32_t program_id);

  // Logs a user in by name (ignoring case) and password.  The title and logo
  // belong to the interactive login window, which this service does not have:
  // an empty user name is refused.  On success CurrentUser() is that user;
  // after a failure there is none.
  bool Login(const std::string& title, const std::string& logo_path,
             const std::string& user_name, const std::string& password);
  bool Login(const std::string& user_name, const std::string& password) {
    return Login(std::string(), std::string(), user_name, password);
  }
  // The logged-in user; nullopt before a Login.
  std::optional<UmUser> CurrentUser() const;

  // User of `number`; nullopt when unknown or on failure.
  std::optional<UmUser> GetUserByNumber(int16_t number);
  // Alias of the user; "" when unknown (LastError set).
  std::string GetAlias(int16_t number);
  // Programs the user may run (all for an administrator), bound to the user
  // for attributes; nullopt for an unknown user or on failure.
  std::optional<UmProgramCollection> GetUserPrograms(int16_t number);
  // Program object for `program_key` whatever the user's rights: the stored
  // program when known, else an object with just the key (Key = the key,
  // Year = "").  Its attributes are those of `user_number`, or of the
  // logged-in user when 0.  Never fails; a read error is left in LastError.
  UmProgram GetUnknownProgram(const std::string& program_key, int16_t user_number = 0);
  // The user's brightness setting (0 unless set); -9999 for an unknown user,
  // -10000 when the database cannot be read.
  int32_t GetUserBrightness(const std::string& user_name);
  // Every user by number (`kind` is accepted for the caller's sake; every
  // kind lists all users); nullopt on failure.
  std::optional<std::vector<UmUser>> GetAllUsers(int kind);

  // Deletes the stale lock files of the program (names beginning with the
  // key, ".lck" and ".ope"); files held by a live process stay.  False when
  // a stale file could not be deleted.
  bool ReleaseLockFiles(const std::string& program_key);
  // True while some process (this one included) holds the lock file named
  // `file_name` in the lock folder; a stale file is deleted and answers false.
  bool LockFileExists(const std::string& file_name);
  // `UserName` of section [Lock] of a lock file of the lock folder (".lck"
  // or ".ope"); "" when missing (LastError set).
  std::string GetLockUserName(const std::string& file_name);

  // Registers a run of `program_key` by `user` in process `pid`.
  // Refused (false) with `error_flag` true for an unknown user or program,
  // pid 0 or a database failure; with `error_flag` false (a plain warning)
  // when the user has no right to the program (not needed by an
  // administrator) or another process holds the program's exclusive lock.
  // Registering the same run twice is harmless.  Also drops registrations
  // of the program whose processes are gone.
  bool StartProgram(const UmUser& user, const std::string& program_key, uint32_t pid,
                    bool& error_flag);
  // Removes the registrations of `user` for `program_key` made by this object
  // (or, when none, the one of this process).  False when none was found.
  bool EndProgram(const UmUser& user, const std::string& program_key);

  // Takes the exclusive lock of the program: holds `file_name` (normally
  // program key + ".lck") with the lock-file contents ([Lock] UserID,
  // UserName of the logged-in user, else of the user of the last
  // StartProgram; ProcessId of this process).  True also when this object
  // already holds it.  False when another process holds it, when another
  // live run of the program is registered ("Ci sono altri utenti"), or the
  // file cannot be written.  `program_id` is not needed and not checked.
  bool LockProgram(const std::string& program_key, int32_t program_id,
                   const std::string& file_name);
  // Releases the program lock held by this object (the file is deleted).
  // True also when none was held; false when the file could not be deleted.
  bool UnlockProgram(const std::string& program_key);
  // The same lock for a hosted workspace, named key_ws + ".lck" (key_ws =
  // program key + "_" + workspace name).  Runs of a workspace are not told
  // apart in the registrations, so only other holders of the file refuse it.
  bool LockOpExclusive(const std::string& key_ws);
  bool UnLockOpExclusive(const std::string& key_ws);

  // Text of the last failure; a success leaves it as it was.
  const std::string& LastError() const;

  // Windows path of the lock folder ("" before Initialize).
  std::string LockFolder() const;

 private:
  bool Ready();
  bool Refuse(const std::string& text);
  std::string LockContents() const;
  // Names of the users of live runs of the program other than this
  // object's; "" when none, nullopt on failure.
  std::optional<std::string> OtherRunsAlive(const std::string& program_key);

  std::shared_ptr<UmStore> store_;
  UmProgramLocks locks_;
  std::optional<UmUser> current_;
  std::optional<UmUser> run_user_;
  struct Registration {
    std::string program_key;
    int16_t user_number;
    uint32_t pid;
  };
  std::vector<Registration> registrations_;
};

}  // namespace qorvan::platform
