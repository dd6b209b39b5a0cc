// The user record: one per process, filled at program start and read all over
// the run (user number, name, archive drive, alias stamped on declarations).
#pragma once
#include <cstdint>
#include <string>

namespace qorvan {

int16_t UserNumber();             // 0 = no user: the import does nothing
void SetUserNumber(int16_t number);
const std::string& UserName();
void SetUserName(const std::string& name);
const std::string& ArchiveDrive();  // two characters, e.g. "D:"
void SetArchiveDrive(const std::string& drive);
const std::string& Alias();
void SetAlias(const std::string& alias);
void ResetUserRecord();

}  // namespace qorvan
