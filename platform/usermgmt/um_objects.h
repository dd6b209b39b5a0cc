// The user and program objects that user management hands out.  They are
// snapshots of their rows plus a share of the service's connection, so that
// a program object reads and stores its per-user attributes and a user object
// lists its programs for as long as any of them lives.  Failures are reported
// in the service's LastError, never thrown.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/usermgmt/um_records.h"

namespace qorvan::platform {

class UmStore;

// Keys of a collection compare ignoring case, as program keys do.
struct UmKeyLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

class UmProgram {
 public:
  UmProgram() = default;
  // `user_number` is the user whose attributes the object reads (0: none).
  UmProgram(std::shared_ptr<UmStore> store, UmProgramRow row, int16_t user_number);

  const std::string& Key() const { return row_.key; }
  const std::string& Year() const { return row_.year; }
  const std::string& name() const { return row_.name; }
  int32_t Id() const { return row_.id; }
  const std::string& Icon16x16() const { return row_.icon16x16; }
  const std::string& Drive() const { return row_.drive; }
  const std::string& ArchiveDrive() const { return row_.archive_drive; }
  const std::string& CompletePath() const { return row_.complete_path; }
  std::string ProgramKey() const { return row_.ProgramKey(); }
  int16_t UserNumber() const { return user_number_; }

  // The user's value for `name` (ignoring case); nullopt (Null) when never
  // stored, and also when the object has no user or the read fails
  // (LastError says which).
  std::optional<std::string> getAttribute(const std::string& name) const;
  // Stores the user's value for `name`; false (LastError) without a user or
  // on failure.  Changes the shared database only.
  bool SetAttribute(const std::string& name, const std::string& value);

 private:
  std::shared_ptr<UmStore> store_;
  UmProgramRow row_;
  int16_t user_number_ = 0;
};

// Programs keyed by program key (Key + Year).
using UmProgramCollection = std::map<std::string, UmProgram, UmKeyLess>;

UmProgramCollection UmMakeCollection(const std::shared_ptr<UmStore>& store,
                                     const std::vector<UmProgramRow>& rows, int16_t user_number);

class UmUser {
 public:
  UmUser() = default;
  UmUser(std::shared_ptr<UmStore> store, UmUserRow row);

  int16_t Number() const { return row_.number; }
  int32_t Id() const { return row_.id; }
  const std::string& name() const { return row_.name; }
  const std::string& Alias() const { return row_.alias; }
  bool Administrator() const { return row_.administrator; }
  bool Temporary() const { return row_.temporary; }

  // The programs the user may run (all of them for an administrator), each
  // bound to this user for its attributes; nullopt on failure (LastError).
  std::optional<UmProgramCollection> Programs() const;

 private:
  std::shared_ptr<UmStore> store_;
  UmUserRow row_;
};

}  // namespace qorvan::platform
