// Lib_NEWIND (keyed operations): the keyed record operations of the archive
// layer.  Every operation works on the process-wide current table number: it
// finds the table's file through the dictionary, opens it on first use, builds
// the key and data buffers, calls the record store, moves the record between
// the store and the table's record area, and returns the store's 16-bit
// status (0 success, 4 key not found, 9 end of file, 80 conflict, 84 record
// locked, 85 file locked, 88 incompatible mode, 20 store not available).
// Unexpected statuses are shown as message 90016 (with the store's own error
// text) unless the quiet flag is set; they are returned in every case.
#pragma once
#include <cstdint>
#include <string>

#include "framework/archive/archive_files.h"

namespace qorvan {

// ---- Keyed record operations (current table) -------------------------------
// Reads by key: out position (4 characters), key number (1-based), key value,
// out key, lock bias (0 or 400), lock-check program number, year flag, archive.

int16_t ReadEqual(std::string& position, int key_number, const std::string& key, std::string& key_out,
                  int lock_bias = 0, int program = 0, int year_flag = 0, const std::string& archive = "");
int16_t ReadGreater(std::string& position, int key_number, const std::string& key, std::string& key_out,
                    int lock_bias = 0, int program = 0, int year_flag = 0, const std::string& archive = "");
int16_t ReadGreaterOrEqual(std::string& position, int key_number, const std::string& key, std::string& key_out,
                           int lock_bias = 0, int program = 0, int year_flag = 0,
                           const std::string& archive = "");
int16_t ReadLessThan(std::string& position, int key_number, const std::string& key, std::string& key_out,
                     int lock_bias = 0, int program = 0, int year_flag = 0, const std::string& archive = "");
int16_t ReadLessOrEqual(std::string& position, int key_number, const std::string& key, std::string& key_out,
                        int lock_bias = 0, int program = 0, int year_flag = 0, const std::string& archive = "");
int16_t ReadNext(std::string& position, int key_number, const std::string& key, std::string& key_out,
                 int lock_bias = 0, int program = 0, int year_flag = 0, const std::string& archive = "");
int16_t ReadPrevious(std::string& position, int key_number, const std::string& key, std::string& key_out);
int16_t ReadFirst(std::string& position, int key_number, std::string& key_out);
int16_t ReadLast(std::string& position, int key_number, std::string& key_out);
// Reads the record at `position` (4 characters) into the area.
int16_t ReadDirect(const std::string& position, int key_number, std::string& key_out, int lock_bias = 0,
                   int program = 0, int year_flag = 0, const std::string& archive = "");

// Reads ahead (the store's ReadAhead): the read that ReadEqual with these
// key number, key and lock bias, ReadLessThan with this key number and key,
// or ReadDirect at `position`, will make on the current table travels with
// the next wait for the server, so that reads that do not depend on one
// another cost one wait.  Nothing else changes: the read itself must still be
// made.  Nothing is sent for a file not open yet.
void ReadAheadEqual(int key_number, const std::string& key, int lock_bias = 0);
void ReadAheadLessThan(int key_number, const std::string& key);
void ReadAheadDirect(const std::string& position, int key_number);

// Key-only reads: the area is not touched.
int16_t ReadKeyEqual(int key_number, const std::string& key, std::string& key_out);
int16_t ReadKeyNext(int key_number, const std::string& key, std::string& key_out);
int16_t ReadKeyPrevious(int key_number, const std::string& key, std::string& key_out);
int16_t ReadKeyGreater(int key_number, const std::string& key, std::string& key_out);
int16_t ReadKeyGreaterOrEqual(int key_number, const std::string& key, std::string& key_out);
int16_t ReadKeyLessThan(int key_number, const std::string& key, std::string& key_out);
int16_t ReadKeyLessOrEqual(int key_number, const std::string& key, std::string& key_out);
int16_t ReadKeyFirst(int key_number, std::string& key_out);
int16_t ReadKeyLast(int key_number, std::string& key_out);

// Writes of the current table's area.  Insert retries at once while the
// store answers 85 (at most 4 inserts); update and delete re-read the record
// by position and retry on 80 or 85 (at most 4 attempts).  Before writing,
// NULs become blanks in the text key segments (TYPE 0, in the area itself)
// and, for an insert, in the text fields of the written copy.
int16_t InsertRecord(std::string& position, int key_number, std::string& key_out);
int16_t UpdateRecord(const std::string& position, int key_number, std::string& key_out);
int16_t DeleteRecord(const std::string& position, int key_number);

// The next insert, update or delete of the current transaction is its last write:
// on a server the commit travels with it (the store's CommitWithNextWrite).
// EndTransaction must follow at once when that write succeeds.  Reads asked
// ahead after it are the next transaction's: they travel behind the commit.
void CommitWithNextWrite();
// The next insert of the current transaction is answered later (the store's
// InsertAnsweredLater): it answers 0 at once, without a position; a refusal
// comes back from the next operation, after which the transaction can only
// be aborted.  For a caller that only goes on to its next write.
void InsertAnsweredLater();

// One input record's changes as one store transaction (record-manager
// operations 19, 20, 21): the status, a failure also shown as 90016.
int16_t BeginTransaction();
int16_t EndTransaction();
int16_t AbortTransaction();

// Holds the numbering of new records of the current table's file until the
// transaction ends (the store's HoldNumbering), so that several workstations
// creating records at once never compute the same new key: the file is
// opened on first use.  The status; a failure is shown as 90016.
int16_t HoldNumbering();

}  // namespace qorvan
