// Lib_GESTLOCK: record locks.  A record being changed is held by two locks at
// once: a record lock in the record store (a read with lock bias 400, released
// by the unlock operation) and an operation lock file of user management named
// after the record's key.  All operations work on the current table number.
#pragma once
#include <cstdint>
#include <string>

namespace qorvan {

// Installs CheckLockKey as the lock check of the keyed reads (Lib_NEWIND).
void InstallLockCheck();
// Lock check run by the reads after a locking read (bias 400): takes the lock
// file of the current table's record through user management.  0 allowed, 84
// refused (held elsewhere; message 95255 unless quiet), 18 when the lock file
// cannot be written (lock folder read-only, disk full: a warning was shown).
// Other biases and a record without a lock key: 0.
int16_t CheckLockKey(int lock_bias, int program, int year_flag, const std::string& archive);
// Key 1 of the area's record, else its KeyPadre, else "" (message 95256 with
// the flag).
std::string GetLockKey(bool show_message);
// Releases every record lock of the table's file (operation 27), then the
// lock file.  Returns the status of the unlock operation (0 also when there
// is no lock key), or 81 when the lock file could not be released.  Opens the
// table's file when needed.
int16_t UnlockRecord(int program, int year_flag, const std::string& archive);
// Locks the record under the initial key of the current table, creating it as
// a placeholder ("I", NULs, key 1) when it does not exist.  0 = existed and
// now locked; 4 = created as a placeholder and locked; 999 = placeholder
// inserted but not locked; other = the status that stopped it (84 another
// user; the insert's status when another workstation created it first; 18 or
// 20 when the store or the lock folder cannot write, also for a placeholder
// inserted but not locked).
// The area holds the record (position in BtrRecIdx), or a fresh placeholder
// image without position when the lock failed.  Runs quiet after its first
// read and clears the quiet flag before returning.
int16_t LockRecord(int program, int year_flag, const std::string& archive);
// UnlockRecord.
int16_t ReleaseRecord(int program, int year_flag, const std::string& archive);
// Inserts the current table's area under the next free counter of key
// `key_number` (the last segment, `counter_width` wide, after `parent_prefix`
// when `segment_count` > 1), locks the new record and releases it again.  The
// area keeps the fields the caller wrote (an empty area gets the placeholder
// image) and ends holding the record and its position; KeyPadre := the key.
// Returns 0; 5 when the next counter does not fit the width; after 100
// searches that all failed (store errors, keys taken, refused inserts) the
// status of the last one (5 for a key taken, as when the highest counter of
// the width exists).  Both failures show message 90016 unless the caller
// was quiet.
// 84 when the new record could not be locked and the answer to 90034 was No
// (the application is ended).  Clears the quiet flag.
int16_t InsertProgressive(const std::string& search_key, const std::string& parent_prefix, int segment_count,
                          int counter_width, int key_number);

}  // namespace qorvan
