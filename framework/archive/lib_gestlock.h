// Lib_GESTLOCK: record locks.  A record being changed is held by two locks at
// once: a record lock in the record store (a read with lock bias 400, released
// by the unlock operation) and an operation lock file of user management named
// after the record's key.  All operations work on the current table number.
#pragma once
#include <cstdint>
#include <string>

namespace qorvan {

// 0 allowed, 84 refused (the lock file is held elsewhere).  Bias other than 400: 0.
int16_t CheckLockKey(int lock_bias, int program, int year_flag, const std::string& archive);
// Key 1 of the area's record, else its KeyPadre, else "" (message 95256 with the flag).
std::string GetLockKey(bool show_message);
// Status of the unlock operation, or 81 when the lock file could not be released.
int16_t UnlockRecord(int program, int year_flag, const std::string& archive);
// 0 = existed and now locked; 4 = created as a placeholder and locked; 999 =
// placeholder inserted but not locked; other = the status that stopped it (84
// another user).  Clears the quiet flag before returning.
int16_t LockRecord(int program, int year_flag, const std::string& archive);
int16_t ReleaseRecord(int program, int year_flag, const std::string& archive);
// Inserts the area's record under the next free counter of key `key_number`.
// Returns 0, or the status of the last attempt after a bounded number of
// attempts (message 90016) when the store keeps failing.
int16_t InsertProgressive(const std::string& search_key, const std::string& parent_prefix, int segment_count,
                          int counter_width, int key_number);

}  // namespace qorvan
