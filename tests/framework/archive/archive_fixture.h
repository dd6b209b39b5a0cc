// Fixture of the archive tests: one emulated workstation per test (system root
// with drives C and D, install root "QORVAN", user 7, archive 001), a small
// dictionary of its own (FIL_/IND_/TAB_ of CER and QVD, VET_/ILI_,
// CODCAMPIQVD.XML, MESSAGGI.XML), record areas for its tables, the store
// component laid down on C: and created through InitRecordStore — on the
// embedded SQLite database or on the PostgreSQL server named by QV_PG_*
// (skipped without one, failed under CI=true).  Message boxes are captured.
#pragma once
#include <gtest/gtest.h>

#include "tests/support/backend.h"

#include <string>
#include <vector>

namespace qorvan::testing {


// Tables (each on the file of the same number):
//   1  DICH.DAT  ARC DB 1, 40: code(1,4) key 1; name(5,10) key 2 dup, case-insensitive;
//                amount double @21, year int @29, note text (31,10)
//   2  COMUNI.DAT TAB, 20: code(1,4) key 1
//   4  MOV.DAT   ARC DB 1, 30: ChiavePadre(1,4) + Prog(5,3) key 1; Descr (8,10)
//   5  STOR.DAT  ARC DB 1, PREFIX_TAB F24 (history), 20: code(1,4) key 1
//   6  EXCL.DAT  TAB, OPEN -4 (exclusive), 20: code(1,4) key 1
//   10 WRKxx.DAT TMP, 11 MULTI_xx.DAT TMP, 12 OLDxxx.DAT OLD DB 1,
//   13 DBF.DAT DB_, 14 PLAIN.DAT TMP: 20, code(1,4) key 1
inline constexpr int kLen1 = 40;

// A record of table 1.
std::string Record1(const std::string& code, const std::string& name, double amount = 0, int year = 0,
                    const std::string& note = "");
// A record of table 4.
std::string Record4(const std::string& parent, const std::string& prog, const std::string& descr);

class ArchiveTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Texts of the boxes shown so far; forgets them.
  std::vector<std::string> TakeBoxes();
  // Inserts `record` into table t (current table := t); the status.
  int16_t Insert(int16_t t, const std::string& record, std::string* position = nullptr);
  // The records of table t in key-1 order (ReadFirst / ReadNext), as codes of
  // `code_len` characters.
  std::vector<std::string> Codes(int16_t t, int code_len = 4);
  // Switches the run to another archive number (files reopen on first use).
  void SwitchArchive(const std::string& archive);
  // The store's database file (SQLite) as a host path.
  std::string SqliteFile() const;
  void WriteServerConfig(const std::string& port);

  Backend backend_ = Backend::kSqlite;
  std::string root_;
  std::string workspace_;
  std::vector<std::string> boxes_;
  int end_calls_ = 0;
};

}  // namespace qorvan::testing
