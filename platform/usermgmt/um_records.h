// Row access of the user-management database: users, programs, rights,
// per-user program attributes and run registrations.  One place for every
// query, shared by the service, its user and program objects and the admin
// calls.  Each function reports a failure in the store's LastError.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/usermgmt/um_store.h"

namespace qorvan::platform {

// Regular users take numbers 1..kMaxUserNumber; temporary users "Temp#01" ..
// "Temp#99" take kTempUserBase + 1 .. kTempUserBase + 99.
constexpr int kMaxUserNumber = 9900;
constexpr int kTempUserBase = 9900;
constexpr int kMaxTempUsers = 99;

struct UmUserRow {
  int16_t number = 0;
  int32_t id = 0;
  std::string name;
  std::string alias;
  bool administrator = false;
  bool temporary = false;
  int32_t brightness = 0;
};

struct UmProgramRow {
  std::string key;   // procedure code ("CER")
  std::string year;  // "2023", or "" for a program without year ("DEVADU")
  std::string name;
  int32_t id = 0;
  std::string icon16x16;  // Base64 picture
  std::string drive;
  std::string archive_drive;
  std::string complete_path;
  std::string ProgramKey() const { return key + year; }
};

struct UmRunRow {
  std::string program_key;
  std::string machine;
  uint32_t pid = 0;
  int16_t user_number = 0;
  std::string user_name;
  std::string host;
  int64_t started = 0;
};

enum class UmFound { kYes, kNo, kFailed };

// Upper-cased by the code page: the form keys and names are compared in.
std::string UmKey(const std::string& text);

UmFound UmFindUserByNumber(UmStore& store, int number, UmUserRow& out);
// By name ignoring case; `hash` (when given) receives the password hash.
UmFound UmFindUserByName(UmStore& store, const std::string& name, UmUserRow& out,
                         std::string* hash = nullptr);
// Every user by number; nullopt on failure.
std::optional<std::vector<UmUserRow>> UmListUsers(UmStore& store);

UmFound UmFindProgram(UmStore& store, const std::string& program_key, UmProgramRow& out);
UmFound UmFindProgramById(UmStore& store, int32_t id, UmProgramRow& out);
// Every program (user_number 0), or the programs a user may run: all of them
// for an administrator, else those granted.  nullopt on failure or an unknown user.
std::optional<std::vector<UmProgramRow>> UmListPrograms(UmStore& store, int user_number);

// Attribute value; nullopt when never stored (or on failure: failed set).
std::optional<std::string> UmGetAttribute(UmStore& store, int user_number,
                                          const std::string& program_key,
                                          const std::string& name, bool* failed = nullptr);
// Stores (replaces) an attribute; false on failure or for an unknown user.
bool UmSetAttribute(UmStore& store, int user_number, const std::string& program_key,
                    const std::string& name, const std::string& value);

// Name of this machine, recorded with each run registration.
std::string UmMachineName();
// A registration counts as running while its process lives.  Processes of
// other machines cannot be asked and count as running.
bool UmRunAlive(const std::string& machine, uint32_t pid);
// Registrations of a program (program_key) or of a user (user_number > 0,
// program_key ""), with the user's name.  nullopt on failure.
std::optional<std::vector<UmRunRow>> UmListRuns(UmStore& store, const std::string& program_key,
                                                int user_number = 0);

}  // namespace qorvan::platform
