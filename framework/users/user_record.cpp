/*
 * Keeps one user record per process in a function-local static reached through R(), so every
 * getter and setter shares the same fields; ResetUserRecord puts them all back to number 0 and
 * empty texts.
 */
#include "framework/users/user_record.h"

namespace qorvan {
namespace {
struct Record {
  int16_t number = 0;
  std::string name, archive_drive, alias;
};
Record& R() {
  static Record r;
  return r;
}
}  // namespace

int16_t UserNumber() { return R().number; }
void SetUserNumber(int16_t number) { R().number = number; }
const std::string& UserName() { return R().name; }
void SetUserName(const std::string& name) { R().name = name; }
const std::string& ArchiveDrive() { return R().archive_drive; }
void SetArchiveDrive(const std::string& drive) { R().archive_drive = drive; }
const std::string& Alias() { return R().alias; }
void SetAlias(const std::string& alias) { R().alias = alias; }
void ResetUserRecord() { R() = Record{}; }

}  // namespace qorvan
