// Creating and filling the nation and INPS-office reference tables.
#include "framework/sql/reference_data.h"

#include "framework/sql/database_access.h"
#include "platform/cp1252.h"
#include "platform/db/connection.h"
#include "platform/db/connection_string.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace qorvan {
namespace {

namespace db = platform::db;


// True only for a non-empty run of ASCII digits: "007" passes, while "", "-7" and "7a" fail. It
// both spots a header row and validates codes.
bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A description as written, without one pair of double quotes ("" -> ").
std::string Unquote(const std::string& s) {
  // Text shorter than two characters, or not enclosed in double quotes, comes back unchanged.
  // Inside the quotes each doubled quote becomes one, so "A""B" in quotes gives A"B.
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return s;
  std::string out;
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    out += s[i];
    // Skips the second quote of a pair. The closing quote is never copied because the loop stops
    // one character before the end.
    if (s[i] == '"' && i + 2 < s.size() && s[i + 1] == '"') ++i;
  }
  return out;
}

// Table and column names plus the key width. They are pasted into the SQL text below, so they must
// stay these constants and never take outside input.
struct TableSpec {
  const char* name;
  const char* key_column;
  const char* description_column;
  int width;
};

// The same widths drive parsing and the key column size, so nation keys are VARCHAR(3) and office
// keys VARCHAR(4).
const TableSpec kNationTable{"T149Nazioni", "PK_CodiceNaz", "T149_Descrizione", kNationCodeWidth};
const TableSpec kInpsTable{"T248CodiciSediInps", "PK_CodiceSede", "T248_DescrizioneSede", kInpsOfficeCodeWidth};

// Creates the table when a probe of it fails.
db::DbStatus EnsureTable(db::Connection& c, const std::string& qualified, const TableSpec& t) {
  db::Recordset rs;
  // A query that can return no rows probes for the table. Any failure of the probe, not only a
  // missing table, leads to the CREATE, whose own error is then reported.
  if (c.Execute("SELECT * FROM " + qualified + " WHERE 1=0", {}, rs).ok) return db::DbStatus::Ok();
  return c.Execute("CREATE TABLE " + qualified + " (" + t.key_column + " VARCHAR(" + std::to_string(t.width) +
                       ") NOT NULL PRIMARY KEY, " + t.description_column + " VARCHAR(" +
                       std::to_string(kReferenceDescriptionMax) + "))",
                   {}, rs);
}

db::DbStatus WriteRows(db::Connection& c, const std::string& qualified, const TableSpec& t,
                       const std::vector<ReferenceRow>& rows) {
  db::Recordset none;
  // Each row is written as a delete of its key followed by an insert. An existing code therefore
  // takes the new description, and a code repeated within the rows keeps its last description.
  const std::string del = "DELETE FROM " + qualified + " WHERE " + t.key_column + " = ?";
  const std::string ins = "INSERT INTO " + qualified + " (" + t.key_column + ", " + t.description_column +
                          ") VALUES (?, ?)";
  for (const ReferenceRow& row : rows) {
    db::DbStatus s = c.Execute(del, {db::Value::Text(row.code)}, none);
    if (s.ok) s = c.Execute(ins, {db::Value::Text(row.code), db::Value::Text(row.description)}, none);
    // The first failure stops the loop, with the table name and code prefixed to the message. The
    // caller rolls back, so the rows already written are undone.
    if (!s.ok) {
      s.description = std::string(t.name) + " " + row.code + ": " + s.description;
      return s;
    }
  }
  return db::DbStatus::Ok();
}

}  // namespace

// Rows are built in a local vector and moved into `rows` only on success, so after a false return
// `rows` stays as cleared at the start.
bool ParseReferenceCsv(const std::string& input, int code_width, std::vector<ReferenceRow>& rows,
                       std::string& error) {
  rows.clear();
  std::string text = input;
  // A UTF-8 byte-order mark makes the whole text UTF-8: the mark is dropped and the rest converted
  // to Windows-1252. Without the mark the text is used as it is.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text = platform::Utf8ToCp1252(text.substr(3));
  size_t pos = 0;
  int line_no = 0;
  bool first_row = true;
  std::vector<ReferenceRow> out;
  while (pos < text.size()) {
    // Splits on LF. A last line without LF is still read, and pos jumps to the end so the loop
    // stops.
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    ++line_no;
    // Drops the CR of a CR LF ending before trimming, so both line-end styles give the same line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string trimmed = platform::Trim(line, platform::kBlanksAndTabs);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    // Only the first ";" splits the line, so a description may itself hold semicolons. It is
    // trimmed, unquoted and trimmed again, so blanks inside the quotes go too.
    size_t semi = trimmed.find(';');
    std::string code = platform::Trim(trimmed.substr(0, semi), platform::kBlanksAndTabs);
    std::string description = semi == std::string::npos ? "" : platform::Trim(Unquote(platform::Trim(trimmed.substr(semi + 1), platform::kBlanksAndTabs)), platform::kBlanksAndTabs);
    // Only the first line that is neither blank nor a comment can be a header, and only when its
    // code is not all digits. A later line like that is reported as an error.
    bool header = first_row && !AllDigits(code);
    first_row = false;
    if (header) continue;
    std::string where = "line " + std::to_string(line_no) + ": ";
    // With width 3, "7" and "123" pass, "1234" fails on length and "07a" fails on digits.
    if (!AllDigits(code) || code.size() > static_cast<size_t>(code_width)) {
      error = where + "the code \"" + code + "\" is not a number of at most " + std::to_string(code_width) +
              " digits";
      return false;
    }
    if (semi == std::string::npos || description.empty()) {
      error = where + "no description after \";\"";
      return false;
    }
    // The length is checked after unquoting, in Windows-1252 bytes, against the same limit used
    // for the description column's VARCHAR size.
    if (description.size() > kReferenceDescriptionMax) {
      error = where + "the description is longer than " + std::to_string(kReferenceDescriptionMax) + " characters";
      return false;
    }
    // Left-pads with zeros to the width: "7" at width 3 becomes "007", and "42" at width 4 becomes
    // "0042".
    out.push_back({std::string(static_cast<size_t>(code_width) - code.size(), '0') + code, description});
  }
  rows = std::move(out);
  return true;
}

// Only reads. It connects with program 37's configuration, asks each table for a row count, and
// stops at the first table that fails.
bool ReferenceTablesInPlace(std::string& error) {
  ClsAccessoAdo ado;
  ado.SetApplication(37, 0);
  const std::string& cs = ado.ConnectionString();
  if (cs.empty()) {
    error = "no database server configured";
    return false;
  }
  // For the embedded engine a missing database file is reported as such, before any connection is
  // tried.
  if (ado.TipoSql() == kTipoSqlite && !platform::PathExists(ClsAccessoAdo::EmbeddedDatabaseFile("KVBD2004TAB"))) {
    error = "no reference database";
    return false;
  }
  db::Connection c;
  c.SetConnectionString(cs);
  db::DbStatus s = c.Open();
  if (!s.ok) {
    error = "connection: " + ado.MaskSecrets(s.description);
    return false;
  }
  for (const TableSpec* t : {&kNationTable, &kInpsTable}) {
    db::Recordset rs;
    s = c.Execute("SELECT COUNT(*) AS n FROM " + ado.PrepareTable("KVBD2004TAB", t->name), {}, rs);
    // A failed count query and a count of 0 both fail the check; s.ok chooses between "missing"
    // and "empty" in the message.
    const db::Value* n = s.ok && !rs.Eof() ? rs.Field("n") : nullptr;
    if (!n || n->ToText() == "0") {
      error = std::string(t->name) + (s.ok ? " is empty" : " is missing");
      return false;
    }
  }
  return true;
}

// Tables are made first. The rows of both tables then go in one transaction, committed only after
// both writes succeed.
ReferenceLoadResult LoadReferenceTables(const std::vector<ReferenceRow>& nations,
                                        const std::vector<ReferenceRow>& offices) {
  ReferenceLoadResult result;
  ClsAccessoAdo ado;
  ado.SetApplication(37, 0);
  const std::string& cs = ado.ConnectionString();
  // On SQL Server a connection string without a Data Source also counts as no server configured.
  if (cs.empty() || (ado.TipoSql() == kTipoSqlServer && db::ConnectionStringProperty(cs, "Data Source").empty())) {
    result.error = "no database server configured";
    return result;
  }
  db::Connection c;
  c.SetConnectionString(cs);
  c.SetCreateIfMissing(true);  // the embedded database starts empty
  db::DbStatus s = c.Open();
  if (!s.ok) {
    result.error = "connection: " + ado.MaskSecrets(s.description);
    return result;
  }
  // Qualified names come from the access object, so the same statements reach the reference
  // database on each dialect.
  const std::string nation_table = ado.PrepareTable("KVBD2004TAB", kNationTable.name);
  const std::string inps_table = ado.PrepareTable("KVBD2004TAB", kInpsTable.name);
  // Tables first, outside the transaction: DDL commits by itself on MySQL.
  s = EnsureTable(c, nation_table, kNationTable);
  if (s.ok) s = EnsureTable(c, inps_table, kInpsTable);
  if (s.ok) s = c.BeginTransaction();
  if (s.ok) {
    s = WriteRows(c, nation_table, kNationTable, nations);
    if (s.ok) s = WriteRows(c, inps_table, kInpsTable, offices);
    if (s.ok) {
      s = c.Commit();
    } else {
      // Rollback's own result is ignored, so the write error is the one reported.
      c.Rollback();
    }
  }
  if (!s.ok) {
    // Every error text passes through MaskSecrets before it reaches the result.
    result.error = ado.MaskSecrets(s.description);
    return result;
  }
  result.ok = true;
  // The counts are the input sizes, so a code given twice counts twice although it leaves one row.
  result.nations = static_cast<int>(nations.size());
  result.offices = static_cast<int>(offices.size());
  return result;
}

ReferenceLoadResult LoadReferenceCsvFiles(const std::string& nations_csv, const std::string& offices_csv) {
  ReferenceLoadResult result;
  std::vector<ReferenceRow> rows[2];
  const std::string* paths[2] = {&nations_csv, &offices_csv};
  const int widths[2] = {kNationCodeWidth, kInpsOfficeCodeWidth};
  for (int i = 0; i < 2; ++i) {
    // An empty path leaves that list empty. LoadReferenceTables then still makes sure that table
    // exists, but writes no rows to it.
    if (paths[i]->empty()) continue;
    std::string text, error;
    if (!platform::ReadWholeFile(*paths[i], text)) {
      result.error = *paths[i] + ": cannot be read";
      return result;
    }
    // Both files are read and parsed before any write. A parse error reads "path, line N: ...".
    if (!ParseReferenceCsv(text, widths[i], rows[i], error)) {
      result.error = *paths[i] + ", " + error;
      return result;
    }
  }
  return LoadReferenceTables(rows[0], rows[1]);
}

// Built once on first call; the codes are already padded to the nation width.
const std::vector<ReferenceRow>& BuiltInNations() {
  // A few foreign states with their 3-digit statistical codes (sample data).
  static const std::vector<ReferenceRow> rows = {
      {"201", "ALBANIA"},       {"203", "AUSTRIA"},
      {"206", "BELGIO"},        {"215", "FRANCIA"},
      {"216", "GERMANIA"},      {"219", "REGNO UNITO"},
      {"235", "ROMANIA"},       {"239", "SPAGNA"},
      {"241", "SVIZZERA"},      {"314", "CINA"},
      {"404", "COSTA D'AVORIO"}, {"436", "MAROCCO"},
      {"536", "STATI UNITI D'AMERICA"}, {"602", "ARGENTINA"},
      {"605", "BRASILE"},
  };
  return rows;
}

// Built once on first call; the codes already have the four-digit office width.
const std::vector<ReferenceRow>& BuiltInInpsOffices() {
  // A few INPS offices with 4-digit codes (sample data, not an official list).
  static const std::vector<ReferenceRow> rows = {
      {"1300", "TORINO"},  {"2100", "GENOVA"},  {"4900", "MILANO"},  {"5500", "VENEZIA"},
      {"6600", "BOLOGNA"}, {"6800", "FIRENZE"}, {"7000", "ROMA"},    {"8000", "NAPOLI"},
      {"8800", "BARI"},    {"9200", "PALERMO"},
  };
  return rows;
}

// Goes through the same create-and-replace path as the CSV load, so built-in codes overwrite rows
// with the same code.
ReferenceLoadResult LoadBuiltInReferenceData() { return LoadReferenceTables(BuiltInNations(), BuiltInInpsOffices()); }

}  // namespace qorvan
