// End-to-end fixture of the import: a fresh installation made by the real
// `qorvan-admin install` in a temporary system root (one workstation:
// program drive C, archive drive D, install root MERA-STD), on the embedded
// database or on a PostgreSQL database of its own; input files written by the
// test into C:\EXP; the real `qorvan` run on them; the archives read back
// through `qorvan-admin dump`.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/workstation.h"
#include "tests/support/backend.h"
#include "tests/support/child_process.h"

namespace qorvan::testing {


// One fixed-length input record: blanks, the record type in characters 1-3,
// fields put at 1-based character positions.
class InputRecord {
 public:
  InputRecord(int length, const std::string& type);
  // Text left-aligned, blank-padded or cut to `length`.
  InputRecord& Put(int position, int length, const std::string& text);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Records of the four layouts (lengths 940, 331, 45, 140).
InputRecord AnaRecord();
InputRecord PercRecord();
InputRecord Men1Record();
InputRecord Men2Record();
// The records joined, each followed by CR LF.
std::string InputFile(const std::vector<InputRecord>& records);

// One record of a dump line.
struct DumpRecord {
  long long pos = 0;
  std::string image;  // the record's bytes
  // Characters of the image at an offset of the record area's unit
  // (2 x (character - 1)) and a length in characters.
  std::string At(int offset, int length) const;
  // The same read as the system reads text: NUL characters as blanks.
  std::string Text(int offset, int length) const;
  double DoubleAt(int offset) const;
  int16_t IntegerAt(int offset) const;
};

using ProcessResult = ChildResult;

// A transfer-report line of the table part (97 characters).
std::string TransferredLine(const std::string& number6, const std::string& key, const std::string& label);
std::string RefusedLine(const std::string& key, const std::string& label, const std::string& reason);

class ImportTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes an input file into the import folder C:\EXP (name as given).
  void WriteInput(const std::string& name, const std::string& bytes);
  void RemoveInputs();
  // Runs qorvan with the six fields "C D C:\EXP <archive> 0 <user>".
  ProcessResult RunImport(int user_number, const std::string& archive = "1");
  // The transfer report of a user (0: the newest report, for runs with a
  // login, whose temporary user number is not known here), split into lines
  // without CR LF; checks
  // that every line ends with CR LF and that the first line carries the date
  // and time of a run.
  std::vector<std::string> ReportLines(int user_number);
  // The records of one table of archive 001, in key-1 order.
  std::vector<DumpRecord> Dump(const std::string& table, const std::string& archive = "001");
  // A program of the build with the test's system root and current directory.
  ProcessResult RunProgram(const std::vector<std::string>& argv);
  // Host path of a Windows path of the test's workstation.
  std::string Host(const std::string& windows_path) const;
  // Runs a statement on the test's database (the embedded file or the
  // PostgreSQL database); empty when it ran, else the error.
  std::string ExecSql(const std::string& sql);
  // Name of a file's table as the database knows it ("f044", or schema-qualified).
  std::string StoreTable(int file) const;
  // Starts this test program as a second workstation process that holds the
  // record lock of declaration `code`; returns its pid once it holds it.
  int StartLockHolder(const std::string& code);
  void StopLockHolder(int pid);
  // Inserts a payee record with `code` through the record store itself.
  void SeedPayee(const std::string& code, const std::string& tax_key);
  // Inserts `image` as a record of store file `file` of archive 001.
  void SeedRecord(int file, const std::string& image);

  Backend backend_ = Backend::kSqlite;
  std::string root_;
  std::string pg_database_;
  std::string answers_;
};

}  // namespace qorvan::testing
