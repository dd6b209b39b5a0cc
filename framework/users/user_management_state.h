// Lib_GESTUTE (run state): the run state of Lib_GESTUTE, shared by its implementation files (start and
// end, paths, operation locks).  Not for use outside framework/users.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "framework/users/user_management.h"
#include "platform/usermgmt/um_objects.h"
#include "platform/usermgmt/user_management.h"

namespace qorvan::gestute {

// A program object handed out by GetProgramObject, with the service's object
// behind it for the attributes (none for a test object or without a service).
struct CachedProgram {
  ProgramObject object;
  std::optional<platform::UmProgram> service_object;
};

struct RunState {
  std::unique_ptr<platform::UserManagement> service;
  std::optional<platform::UmUser> current_user;
  std::string login_user_text;
  std::string program_key;   // "CER2023"
  std::string program_code;  // "CER"
  std::string icon;          // decoded Icon16x16
  bool started = false;
  bool by_number = false;
  std::optional<platform::UmProgramCollection> programs;
  std::map<std::string, CachedProgram, platform::UmKeyLess> objects;
  // A current user set by a test without a service behind it (Id 0 = none).
  int32_t test_user_id = 0;
  std::string test_user_name;
};

RunState& State();
// Id and name of the current user of user management (0 and "" when none).
int32_t CurrentUserIdNumber();
std::string CurrentUserNameText();
// Drops the program collection and the objects handed out (a new user or a
// new service).
void ForgetPrograms();
// Releases every operation lock this process holds (files deleted).
void ReleaseHeldOperationLocks();

}  // namespace qorvan::gestute
