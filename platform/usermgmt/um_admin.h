// Administration of the user-management database, for the installer and
// `qorvan-admin users`: create the database, add, change, list and remove
// users, add or update programs, grant programs to users and set per-user
// program attributes.  The access code guards these calls as it guards the
// service.  Calls are safe to repeat: running an installation twice keeps
// what exists.  Passwords are stored as salted hashes only.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/usermgmt/um_records.h"

namespace qorvan::platform {

class UmStore;

struct UmUserSpec {
  int16_t number = 0;  // 1..9900; 0 = the lowest free number
  std::string name;
  std::string alias;
  bool administrator = false;
  std::string password;  // must not be empty
};

struct UmUserInfo {
  UmUserRow user;
  std::vector<std::string> programs;  // program keys granted
};

class UserManagementAdmin {
 public:
  UserManagementAdmin();
  ~UserManagementAdmin();
  UserManagementAdmin(const UserManagementAdmin&) = delete;
  UserManagementAdmin& operator=(const UserManagementAdmin&) = delete;

  // Makes the database of `data_folder` (with the Utenti and Lock folders)
  // when missing and opens it; an existing one is opened and kept, provided
  // `access_code` matches the stored one.  Then makes the administrator
  // `admin_name` with `admin_password` unless a user of that name exists
  // (which is kept as it is).  False + LastError on any failure.
  bool Create(const std::string& data_folder, const std::string& access_code,
              const std::string& admin_name, const std::string& admin_password);
  // Opens an existing database; false when missing or the code differs.
  bool Open(const std::string& data_folder, const std::string& access_code);

  // Adds a user.  A user of the same name already present is kept unchanged
  // and answers true (its number in *number).  False for an empty or
  // reserved name ("Temp#..."), an empty password, a number out of range or
  // taken by another user.
  bool AddUser(const UmUserSpec& spec, int16_t* number = nullptr);
  // Changes alias, administrator flag and, when not empty, the password.
  bool UpdateUser(const UmUserSpec& spec);
  // Removes a user with its rights, attributes and registrations.  False for
  // an unknown user and for the last administrator.
  bool RemoveUser(int16_t number);
  std::optional<std::vector<UmUserInfo>> ListUsers();

  // Adds a program or updates the one of the same program key (Key + Year).
  // False for an empty key or an id used by another program.
  bool AddProgram(const UmProgramRow& program);
  std::optional<std::vector<UmProgramRow>> ListPrograms();

  // Grants / revokes the right of a user to a program; repeating is harmless.
  bool GrantProgram(int16_t number, const std::string& program_key);
  bool RevokeProgram(int16_t number, const std::string& program_key);
  // Stores a user's attribute for a program.
  bool SetAttribute(int16_t number, const std::string& program_key, const std::string& name,
                    const std::string& value);

  const std::string& LastError() const;

 private:
  bool Ready();
  bool Refuse(const std::string& text);

  std::unique_ptr<UmStore> store_;
};

}  // namespace qorvan::platform
