// Fixture of the key, lock and table-write tests: one emulated workstation
// per test (system root with drives C and D, install root "QORVAN", user 7,
// archive 001) running on the project's generated dictionary (the files of
// QV_DICTIONARY_OUT copied into the program folder) with the 26 run areas, the
// application hooks installed and the record store started through
// InitRecordStore — on the embedded SQLite database or on the PostgreSQL
// server named by QV_PG_* (skipped without one, failed under CI=true).
// Message boxes are captured as "<number>|%1|%2|%3" texts.
//
// A second real process is this test program started again on the same
// workstation (KeysChild.Serve), driven through files in the system root.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/records/record_area.h"
#include "tests/support/backend.h"

namespace qorvan::testing {


// Sets up the process-wide state of a run on the workstation at `root` for
// `workspace` (the database name prefix); with `lay_down` the workstation's
// files are written first.  Boxes go to `boxes` (answering `answer`), the
// end-of-application requests count in `ends`.  False with `why` set when
// something could not be set up.
bool OpenWorld(const std::string& root, const std::string& workspace, Backend backend, bool lay_down,
               std::vector<std::string>* boxes, int* ends, std::string& why);
// Back to the program-start state (closes the files first).
void CloseWorld();

class KeysTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Texts of the boxes shown so far; forgets them.
  std::vector<std::string> TakeBoxes();
  // The numbers of the boxes shown so far (their text before the first "|").
  std::vector<std::string> BoxNumbers() const;

  // The area of table t (fails the test when there is none).
  ClsRs& Area(int16_t t);
  // Text field write through the area (bNumAscii False).
  void Text(int16_t t, int iPrg, int iLen, const std::string& value);
  // The stored record of table t under key `key` of key number k, read into
  // the area (current table := t); "" when it does not exist.
  std::string Stored(int16_t t, const std::string& key, int key_number = 1);
  // Number of records of table t in the archive (key 1 order walk).
  int Count(int16_t t);
  // The key-1 values of table t in order.
  std::vector<std::string> Keys(int16_t t);
  // Declares the form state: the tables (three-digit texts) and BufState.
  void Declare(const std::vector<std::string>& tables, int16_t buf_state, bool write_lock_prg = false);

  // Makes every insert (or delete) into the file of table t fail in the
  // database itself, until HealWrites.  The file is opened first.
  void FailWrites(int16_t t, const std::string& operation = "INSERT");
  void HealWrites(int16_t t, const std::string& operation = "INSERT");

  // Starts KeysChild.Serve, which locks the declaration `code` (table 1) and
  // holds it; returns LockRecord's result in the child, or -1.
  int ChildLocks(const std::string& code);
  // Tells the child to release its lock and waits until it did; true on success.
  bool ChildReleases();

  Backend backend_ = Backend::kSqlite;
  std::string root_;
  std::string workspace_;
  std::vector<std::string> boxes_;
  int ends_ = 0;
  int child_pid_ = -1;
};

}  // namespace qorvan::testing
