// The embedded back end: an SQLite database file opened in process.  SQLite
// keeps no column types of its own, so the ADO type of a field comes from its
// declared type (INTEGER -> adInteger, VARCHAR/TEXT -> adVarWChar, NUMERIC ->
// adNumeric, DATETIME -> adDBTimeStamp ...) and, for an expression, from the
// storage class of its first non-Null value.  Every character type maps to
// adVarWChar: SQLite stores all text as variable-length Unicode.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/cp1252.h"
#include "platform/db/backend.h"
#include "platform/sysroot.h"

namespace qorvan::platform::db {
namespace {

// The connection's extended error code and message are preferred; when there is no handle, the
// bare result code and SQLite's generic text for it are used instead. The message is converted
// from UTF-8 to the code page and tagged "[SQLite]".
DbStatus SqliteError(sqlite3* db, int rc) {
  long number = db ? sqlite3_extended_errcode(db) : rc;
  std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return DbStatus::Error(number, "[SQLite] " + Utf8ToCp1252(text));
}

// "(n)" or "(p,s)" of a declared type.
void SizeOf(const std::string& decl, int& first, int& second) {
  // Both outputs are zeroed first, so a declaration without parentheses reads as (0,0).
  // "NUMERIC(10,2)" gives 10 and 2, and "VARCHAR(50)" gives 50 and 0. atoi skips leading blanks
  // and stops at the first non-digit.
  first = second = 0;
  size_t open = decl.find('(');
  if (open == std::string::npos) return;
  first = std::atoi(decl.c_str() + open + 1);
  size_t comma = decl.find(',', open);
  if (comma != std::string::npos) second = std::atoi(decl.c_str() + comma + 1);
}

// ADO type of a declared column type, or kAdEmpty when it says nothing.
FieldInfo FieldOfDecl(const std::string& name, const char* declared) {
  FieldInfo f;
  f.name = name;
  // Every field is marked nullable: no NOT NULL constraint is consulted here.
  f.attributes = kAdFldIsNullable | kAdFldMayBeNull;
  f.type = kAdEmpty;
  // A null declared type (an expression or computed column) stays kAdEmpty, and Execute then types
  // it from its first non-Null value.
  if (declared == nullptr) return f;
  std::string d = Upper(declared);
  int a, b;
  SizeOf(d, a, b);
  // Matching is by substring and the first test that hits wins, so TINYINT, SMALLINT and BIGINT
  // are tested before INT, and VARBINARY before BINARY. "UNSIGNED BIG INT" has no "BIGINT" and
  // falls to kAdInteger.
  auto has = [&](const char* w) { return d.find(w) != std::string::npos; };
  // BIT must be the whole declaration; "BOOLEAN" gives kAdBoolean with size 2.
  if (has("BOOL") || d == "BIT") { f.type = kAdBoolean; f.defined_size = 2; }
  else if (has("TINYINT")) { f.type = kAdTinyInt; f.defined_size = 1; f.precision = 3; }
  else if (has("SMALLINT")) { f.type = kAdSmallInt; f.defined_size = 2; f.precision = 5; }
  else if (has("BIGINT")) { f.type = kAdBigInt; f.defined_size = 8; f.precision = 19; }
  else if (has("INT")) { f.type = kAdInteger; f.defined_size = 4; f.precision = 10; }
  else if (has("CHAR") || has("TEXT") || has("CLOB")) { f.type = kAdVarWChar; f.defined_size = a; }
  else if (has("VARBINARY")) { f.type = kAdVarBinary; f.defined_size = a; }
  else if (has("BINARY")) { f.type = kAdBinary; f.defined_size = a; }
  else if (has("BLOB")) { f.type = kAdLongVarBinary; f.attributes |= kAdFldLong; }
  else if (has("NUMERIC") || has("DECIMAL")) {
    f.type = kAdNumeric;
    f.defined_size = 19;
    // "DECIMAL(10,2)" gives precision 10 and scale 2; a bare "NUMERIC" gives precision 18 and
    // scale 0. The defined size is 19 in both cases.
    f.precision = a ? a : 18;
    f.numeric_scale = b;
  }
  else if (has("REAL") || has("FLOA") || has("DOUB")) { f.type = kAdDouble; f.defined_size = 8; f.precision = 15; }
  else if (has("DATE") || has("TIME")) { f.type = kAdDbTimeStamp; f.defined_size = 16; f.precision = 19; }
  // Only variable text and long binary go without the fixed flag. A declaration that matched
  // nothing is still kAdEmpty here and is typed later by Execute.
  if (f.type != kAdVarWChar && f.type != kAdLongVarBinary) f.attributes |= kAdFldFixed;
  return f;
}

// "YYYY-MM-DD[ HH:MM:SS[.fff]]" (also with "T"); false for anything else.
bool ParseIsoDate(const std::string& s, DateTime& out) {
  DateTime d;
  // The time parts are zeroed first, so a date-only text yields midnight.
  d.hour = d.minute = d.second = d.millisecond = 0;
  int n = std::sscanf(s.c_str(), "%4d-%2d-%2d", &d.year, &d.month, &d.day);
  // Both three fields and at least ten characters are required, which rejects short forms such as
  // "2023-7-4".
  if (n != 3 || s.size() < 10) return false;
  if (s.size() > 10) {
    if ((s[10] != ' ' && s[10] != 'T') ||
        std::sscanf(s.c_str() + 11, "%2d:%2d:%2d", &d.hour, &d.minute, &d.second) < 2) {
      return false;
    }
    size_t dot = s.find('.', 11);
    // Up to three characters after the first dot past position 11 are read with atoi: ".123456"
    // gives 123.
    if (dot != std::string::npos) d.millisecond = std::atoi(s.substr(dot + 1, 3).c_str());
  }
  out = d;
  return true;
}

// Only whole seconds are written, so milliseconds are dropped when a date is bound. The output is
// the same ISO form that ParseIsoDate reads back.
std::string IsoOf(const DateTime& d) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour,
                d.minute, d.second);
  return buf;
}

std::string ColumnText(sqlite3_stmt* st, int c) {
  // The byte length is taken after sqlite3_column_text, as SQLite requires for text, so embedded
  // NULs are kept. SQL NULL yields an empty string.
  const unsigned char* t = sqlite3_column_text(st, c);
  return t ? Utf8ToCp1252(std::string(reinterpret_cast<const char*>(t),
                                      static_cast<size_t>(sqlite3_column_bytes(st, c))))
           : std::string();
}

Value ReadColumn(sqlite3_stmt* st, int c, int type) {
  int storage = sqlite3_column_type(st, c);
  // The storage class is checked before the ADO type: a Null always becomes an empty Value,
  // whatever the field type.
  if (storage == SQLITE_NULL) return Value();
  switch (type) {
    case kAdBoolean:
      if (storage == SQLITE_TEXT) {
        std::string t = Upper(ColumnText(st, c));
        // Text "TRUE" is true and "FALSE" is false. Other text goes by atof, so "1" is true and
        // "yes" (0) is false.
        return Value::Boolean(t == "TRUE" || (t != "FALSE" && std::atof(t.c_str()) != 0));
      }
      return Value::Boolean(sqlite3_column_double(st, c) != 0);
    case kAdTinyInt: case kAdSmallInt: case kAdInteger: case kAdBigInt:
      // Float storage is truncated by sqlite3_column_int64: 3.7 reads as 3. Text in an integer
      // column is passed through as text, since SQLite does not enforce declared types.
      if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT) {
        return Value::Integer(sqlite3_column_int64(st, c));
      }
      return Value::Text(ColumnText(st, c));
    case kAdNumeric:
      if (storage == SQLITE_INTEGER) return Value::Numeric(std::to_string(sqlite3_column_int64(st, c)));
      if (storage == SQLITE_FLOAT) {
        char buf[40];
        // %.15g keeps 15 significant digits, so a stored 0.1 reads as "0.1" and not as its full
        // binary expansion.
        std::snprintf(buf, sizeof buf, "%.15g", sqlite3_column_double(st, c));
        return Value::Numeric(buf);
      }
      return Value::Numeric(ColumnText(st, c));
    case kAdDouble:
      // Every storage class is converted by SQLite here; text that is not a number reads as 0.0.
      return Value::Double(sqlite3_column_double(st, c));
    case kAdBinary: case kAdVarBinary: case kAdLongVarBinary: {
      const void* p = sqlite3_column_blob(st, c);
      return Value::Binary(p ? std::string(static_cast<const char*>(p),
                                           static_cast<size_t>(sqlite3_column_bytes(st, c)))
                             : std::string());
    }
    case kAdDbTimeStamp: {
      std::string t = ColumnText(st, c);
      DateTime d;
      // A timestamp stored as anything other than ISO text (a number, for instance) comes back as
      // its text form.
      if (ParseIsoDate(t, d)) return Value::Date(d);
      return Value::Text(t);
    }
    default:
      return Value::Text(ColumnText(st, c));
  }
}

DbStatus Bind(sqlite3* db, sqlite3_stmt* st, const std::vector<Value>& params) {
  // The count must match exactly; on a mismatch nothing is bound and SQLITE_RANGE is returned.
  int wanted = sqlite3_bind_parameter_count(st);
  if (wanted != static_cast<int>(params.size())) {
    return DbStatus::Error(SQLITE_RANGE, "[SQLite] the statement has " + std::to_string(wanted) +
                                             " parameters, " + std::to_string(params.size()) +
                                             " given");
  }
  for (int i = 0; i < wanted; ++i) {
    const Value& v = params[static_cast<size_t>(i)];
    int rc = SQLITE_OK;
    switch (v.kind()) {
      // SQLite numbers its parameters from 1, hence i + 1.
      case Value::Kind::kNull: rc = sqlite3_bind_null(st, i + 1); break;
      case Value::Kind::kInteger: rc = sqlite3_bind_int64(st, i + 1, v.AsInteger()); break;
      case Value::Kind::kBoolean: rc = sqlite3_bind_int(st, i + 1, v.AsBoolean() ? 1 : 0); break;
      case Value::Kind::kDouble: rc = sqlite3_bind_double(st, i + 1, v.AsDouble()); break;
      case Value::Kind::kBinary: {
        std::string bytes = v.ToText();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, because `bytes` is destroyed before the
        // statement is stepped.
        rc = sqlite3_bind_blob(st, i + 1, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        break;
      }
      case Value::Kind::kDate: {
        // Dates are bound as ISO text, the form ParseIsoDate reads back for DATETIME columns.
        std::string t = IsoOf(v.AsDate());
        rc = sqlite3_bind_text(st, i + 1, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        break;
      }
      case Value::Kind::kNumeric:
      case Value::Kind::kText: {
        // Numerics are bound as text as well, leaving any conversion to the column's affinity.
        std::string t = Cp1252ToUtf8(v.ToText());
        rc = sqlite3_bind_text(st, i + 1, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        break;
      }
    }
    if (rc != SQLITE_OK) return SqliteError(db, rc);
  }
  return DbStatus::Ok();
}

// The backend owns the connection handle and closes it at destruction. sqlite3_close_v2 defers the
// close while statements remain unfinalized.
class SqliteBackend : public Backend {
 public:
  explicit SqliteBackend(sqlite3* db) : db_(db) {}
  ~SqliteBackend() override { sqlite3_close_v2(db_); }

  DbStatus Execute(const std::string& sql, const std::vector<Value>& params, Recordset& out) override {
    std::string text = Cp1252ToUtf8(sql);
    sqlite3_stmt* st = nullptr;
    // Only the first statement of `sql` is compiled; the tail is not asked for, so any text after
    // the first statement is not run.
    int rc = sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()), &st, nullptr);
    if (rc != SQLITE_OK) return SqliteError(db_, rc);
    if (st == nullptr) return DbStatus::Ok();  // nothing but blanks or comments
    DbStatus s = Bind(db_, st, params);
    if (!s.ok) {
      sqlite3_finalize(st);
      return s;
    }
    // Field descriptions are built before stepping, from the declared types; expressions have no
    // declared type.
    int columns = sqlite3_column_count(st);
    std::vector<FieldInfo> fields;
    for (int c = 0; c < columns; ++c) {
      const char* name = sqlite3_column_name(st, c);
      fields.push_back(FieldOfDecl(Utf8ToCp1252(name ? name : ""), sqlite3_column_decltype(st, c)));
    }
    std::vector<std::vector<Value>> rows;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      std::vector<Value> row;
      for (int c = 0; c < columns; ++c) {
        FieldInfo& f = fields[static_cast<size_t>(c)];
        // The first row with a non-Null value fixes the type, and later rows are read with that
        // type. Integers of any size are still read as int64, so a later larger value is not cut.
        if (f.type == kAdEmpty) {
          // An expression: its first non-Null value fixes the type.
          switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER: {
              sqlite3_int64 v = sqlite3_column_int64(st, c);
              bool small = v >= INT32_MIN && v <= INT32_MAX;
              // 42 gives kAdInteger of size 4, and 5000000000 gives kAdBigInt of size 8.
              f.type = small ? kAdInteger : kAdBigInt;
              f.defined_size = small ? 4 : 8;
              f.attributes |= kAdFldFixed;
              break;
            }
            case SQLITE_FLOAT: f.type = kAdDouble; f.defined_size = 8; f.attributes |= kAdFldFixed; break;
            case SQLITE_BLOB: f.type = kAdLongVarBinary; f.attributes |= kAdFldLong; break;
            case SQLITE_TEXT: f.type = kAdVarWChar; break;
            default: break;
          }
        }
        row.push_back(ReadColumn(st, c, f.type == kAdEmpty ? kAdVarWChar : f.type));
      }
      rows.push_back(std::move(row));
    }
    // Any result other than SQLITE_DONE is an error. The rows read so far are dropped and `out`
    // receives nothing.
    if (rc != SQLITE_DONE) {
      s = SqliteError(db_, rc);
      sqlite3_finalize(st);
      return s;
    }
    sqlite3_finalize(st);
    // Fields are added only after all rows are read, because an expression's type may be fixed
    // only by a late row.
    for (FieldInfo& f : fields) {
      if (f.type == kAdEmpty) f.type = kAdVarWChar;  // only Nulls: text
      out.AddField(f);
    }
    for (auto& row : rows) out.AddRow(std::move(row));
    out.MoveFirst();
    return DbStatus::Ok();
  }

  // Turning autocommit off opens an explicit transaction. A second call before COMMIT or ROLLBACK
  // returns SQLite's error for a nested BEGIN.
  DbStatus SetAutoCommit(bool on) override {
    // Autocommit is SQLite's own state outside BEGIN ... COMMIT.
    if (on) return DbStatus::Ok();
    Recordset none;
    return Execute("BEGIN", {}, none);
  }

  DbStatus EndTransaction(bool commit) override {
    // Outside a transaction there is nothing to end, so success is returned without running SQL.
    if (sqlite3_get_autocommit(db_)) return DbStatus::Ok();
    Recordset none;
    return Execute(commit ? "COMMIT" : "ROLLBACK", {}, none);
  }

 private:
  sqlite3* db_;
};

}  // namespace

// With `create`, the parent folders of the host file are made first; their result is not checked,
// and a failure shows up as the open's error. Without `create`, a missing file is an error,
// because only READWRITE is requested.
DbStatus OpenSqliteBackend(const std::string& host_file, bool create, std::unique_ptr<Backend>& out) {
  if (host_file.empty()) return DbStatus::Error(SQLITE_CANTOPEN, "[SQLite] no database file named");
  if (create) {
    size_t slash = host_file.rfind('/');
    // slash > 0 skips a file directly under "/", whose parent needs no making.
    if (slash != std::string::npos && slash > 0) MakeHostDirs(host_file.substr(0, slash));
  }
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  int rc = sqlite3_open_v2(host_file.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    DbStatus s = SqliteError(db, rc);
    s.description += " (" + host_file + ")";
    // sqlite3_open_v2 may return a handle even on failure, and it must be released. Closing a null
    // handle does nothing.
    sqlite3_close_v2(db);
    return s;
  }
  // A locked database is waited on for up to 5000 ms before SQLITE_BUSY is returned.
  sqlite3_busy_timeout(db, 5000);
  out = std::make_unique<SqliteBackend>(db);
  return DbStatus::Ok();
}

}  // namespace qorvan::platform::db
