// Reference data of the lookups: the nation table T149Nazioni (PK_CodiceNaz,
// T149_Descrizione) and the INPS-office table T248CodiciSediInps
// (PK_CodiceSede, T248_DescrizioneSede) of the reference database
// (KVBD2004TAB on SQL Server and in the embedded database, the studio
// database on MySQL and PostgreSQL), on whatever dialect ServerConfig.ini
// names.  The tables are created when missing; rows are loaded from CSV files
// or from a small built-in sample set.  Values always go in as bound
// parameters.
//
// CSV shape: one row a line, "code;description".  Lines that are empty or
// begin with "#" are skipped, and so is a first row whose code is not a
// number (a header).  The code is 1 to 3 digits for nations, 1 to 4 for INPS
// offices, written back with leading zeros (7 -> "007"); the description is
// what follows the first ";", trimmed, at most 100 characters, optionally in
// double quotes ("" inside stands for one quote).  The file is Windows-1252,
// or UTF-8 when it begins with a UTF-8 byte-order mark.  Line ends LF or CR LF.
#pragma once
#include <string>
#include <vector>

namespace qorvan {

struct ReferenceRow {
  std::string code;         // zero-padded to the table's width
  std::string description;  // Windows-1252
};

constexpr int kNationCodeWidth = 3;
constexpr int kInpsOfficeCodeWidth = 4;
constexpr size_t kReferenceDescriptionMax = 100;

// Parses CSV text.  False with `error` ("line N: ...") at the first bad line;
// `rows` then holds nothing.
bool ParseReferenceCsv(const std::string& text, int code_width, std::vector<ReferenceRow>& rows,
                       std::string& error);

struct ReferenceLoadResult {
  bool ok = false;
  int nations = 0;  // rows written
  int offices = 0;
  std::string error;  // what went wrong (secrets masked)
};

// Creates the tables when missing and writes the rows (a row whose code exists
// is replaced), all in one transaction: on failure nothing is written.  The
// embedded database file is created when missing.
ReferenceLoadResult LoadReferenceTables(const std::vector<ReferenceRow>& nations,
                                        const std::vector<ReferenceRow>& offices);

// Reads and loads the two CSV files (paths as the file layer takes them: a
// host path beginning with "/" or a Windows path).  An empty path skips that
// table.  Nothing is written when either file is unreadable or malformed.
ReferenceLoadResult LoadReferenceCsvFiles(const std::string& nations_csv, const std::string& offices_csv);

// Whether both tables exist with rows in the reference database the
// configuration names: false with `error` saying what is missing (or why the
// database could not be asked); nothing is created.
bool ReferenceTablesInPlace(std::string& error);

// The built-in sample set (a few nations with 3-digit codes, a few INPS
// offices with 4-digit codes) and its load, used by the installer.
const std::vector<ReferenceRow>& BuiltInNations();
const std::vector<ReferenceRow>& BuiltInInpsOffices();
ReferenceLoadResult LoadBuiltInReferenceData();

}  // namespace qorvan
