// The ODBC back end: unixODBC with the Unicode ("W") calls, so texts cross as
// UTF-16 and are converted to Windows-1252 here.  One environment handle per
// process, created after ODBCSYSINI points at the project's driver registry.
// Every field is read with SQLGetData in full (long texts in pieces), so the
// recordset is complete when the statement handle is freed.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/db/backend.h"
#include "platform/db/odbc_registry.h"
#include "platform/db/wide_text.h"

namespace qorvan::platform::db {
namespace {

// The casts below between SQLWCHAR buffers and char16_t views depend on this. With a 4-byte
// SQLWCHAR the text would be read at the wrong width, so the build stops instead.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "SQLWCHAR must be UTF-16");

// Gives the ODBC W calls a writable pointer into the string's own UTF-16 buffer. The string must
// outlive the call that uses it, which is why BindParams keeps its texts in BoundParam.
SQLWCHAR* W(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

// The driver's diagnostics of a handle: "[SQLSTATE] message" records joined
// by "; ", the first native error as the number.
DbStatus Diagnostics(SQLSMALLINT type, SQLHANDLE handle, const char* fallback) {
  std::string text;
  long number = 0;
  // At most eight diagnostic records are read, and the loop stops at the first record the driver
  // does not return. A handle with two records gives "[s1] m1; [s2] m2".
  for (SQLSMALLINT rec = 1; rec <= 8; ++rec) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR msg[1024];
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRecW(type, handle, rec, state, &native, msg, 1024, &len);
    if (!SQL_SUCCEEDED(rc)) break;
    // Only the first nonzero native error is kept; a record with native 0 does not block a later
    // nonzero one.
    if (number == 0) number = native;
    // len is the message length in characters before truncation, so a longer message is cut to
    // what fits in the 1024-character buffer minus its terminator.
    if (len > 1023) len = 1023;
    if (!text.empty()) text += "; ";
    // The state is always read as five characters, the fixed SQLSTATE length.
    text += "[" + Utf16ToCp1252(std::u16string_view(reinterpret_cast<char16_t*>(state), 5)) + "] " +
            Utf16ToCp1252(std::u16string_view(reinterpret_cast<char16_t*>(msg), static_cast<size_t>(len)));
  }
  // With no record at all the caller's fallback text is used. A zero native error is replaced by
  // kAdoGeneralError, so the status never carries the number 0.
  if (text.empty()) text = fallback;
  return DbStatus::Error(number != 0 ? number : kAdoGeneralError, text);
}

// The handle is created once per process under call_once, so concurrent first connections share
// it. PrepareOdbcEnvironment runs first because unixODBC must see ODBCSYSINI before it looks up
// any driver. When allocation fails the null handle stays for good, since call_once does not run
// the lambda again, and every later OpenOdbcBackend reports the environment as unavailable.
SQLHENV Environment() {
  static SQLHENV env = SQL_NULL_HENV;
  static std::once_flag once;
  std::call_once(once, [] {
    PrepareOdbcEnvironment();
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
      env = SQL_NULL_HENV;
      return;
    }
    // ODBC 3 behaviour is requested before any connection handle is allocated from this
    // environment; the return value is not checked.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  });
  return env;
}

// How a column is read.
enum class Fetch { kText, kBinary, kInteger, kBit, kDouble, kNumeric, kTimestamp, kTime };

// Pairs the ADO-style description handed to the recordset with the way ReadField will fetch the
// column's values.
struct Column {
  FieldInfo info;
  Fetch fetch = Fetch::kText;
};

// Maps the driver's SQL type to an ADO type code, size, precision and attributes. Any nullability
// other than SQL_NO_NULLS, including unknown, sets both null flags. Character, GUID and unlisted
// types keep Fetch::kText, so they are read as UTF-16 and converted to Windows-1252.
Column DescribeColumn(const std::string& name, SQLSMALLINT sql_type, SQLULEN size,
                      SQLSMALLINT digits, SQLSMALLINT nullable) {
  Column c;
  FieldInfo& f = c.info;
  f.name = name;
  f.attributes = nullable == SQL_NO_NULLS ? 0 : (kAdFldIsNullable | kAdFldMayBeNull);
  // Sets type, byte size and precision of a fixed-width type and marks it kAdFldFixed. For
  // example, SQL_INTEGER becomes kAdInteger, 4 bytes, precision 10, and is fetched as a 64-bit
  // integer.
  auto fixed = [&](int type, int64_t bytes, int precision, Fetch fetch) {
    f.type = type;
    f.defined_size = bytes;
    f.precision = precision;
    f.attributes |= kAdFldFixed;
    c.fetch = fetch;
  };
  switch (sql_type) {
    case SQL_CHAR: f.type = kAdChar; f.defined_size = static_cast<int64_t>(size); f.attributes |= kAdFldFixed; break;
    case SQL_VARCHAR: f.type = kAdVarChar; f.defined_size = static_cast<int64_t>(size); break;
    case SQL_LONGVARCHAR: f.type = kAdLongVarChar; f.defined_size = static_cast<int64_t>(size); f.attributes |= kAdFldLong; break;
    case SQL_WCHAR: f.type = kAdWChar; f.defined_size = static_cast<int64_t>(size); f.attributes |= kAdFldFixed; break;
    case SQL_WVARCHAR: f.type = kAdVarWChar; f.defined_size = static_cast<int64_t>(size); break;
    case SQL_WLONGVARCHAR: f.type = kAdLongVarWChar; f.defined_size = static_cast<int64_t>(size); f.attributes |= kAdFldLong; break;
    case SQL_GUID: f.type = kAdGuid; f.defined_size = 16; break;
    case SQL_BIT: fixed(kAdBoolean, 2, 0, Fetch::kBit); break;
    case SQL_TINYINT: fixed(kAdTinyInt, 1, 3, Fetch::kInteger); break;
    case SQL_SMALLINT: fixed(kAdSmallInt, 2, 5, Fetch::kInteger); break;
    case SQL_INTEGER: fixed(kAdInteger, 4, 10, Fetch::kInteger); break;
    case SQL_BIGINT: fixed(kAdBigInt, 8, 19, Fetch::kInteger); break;
    case SQL_REAL: fixed(kAdSingle, 4, 7, Fetch::kDouble); break;
    case SQL_FLOAT:
    case SQL_DOUBLE: fixed(kAdDouble, 8, 15, Fetch::kDouble); break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      // For decimals the column size from SQLDescribeCol is the precision and digits is the scale;
      // values are fetched as decimal text.
      fixed(kAdNumeric, 19, static_cast<int>(size), Fetch::kNumeric);
      f.numeric_scale = digits;
      break;
    case SQL_TYPE_DATE:
    // Dates are fetched through the timestamp structure, so their time fields come back zero.
    case SQL_DATE: fixed(kAdDbDate, 6, 10, Fetch::kTimestamp); break;
    case SQL_TYPE_TIME:
    case SQL_TIME: fixed(kAdDbTime, 6, 8, Fetch::kTime); break;
    case SQL_TYPE_TIMESTAMP:
    // For timestamps, digits is the number of fractional-second digits, kept as the numeric scale.
    case SQL_TIMESTAMP: fixed(kAdDbTimeStamp, 16, 19, Fetch::kTimestamp); f.numeric_scale = digits; break;
    case SQL_BINARY: f.type = kAdBinary; f.defined_size = static_cast<int64_t>(size); f.attributes |= kAdFldFixed; c.fetch = Fetch::kBinary; break;
    case SQL_VARBINARY: f.type = kAdVarBinary; f.defined_size = static_cast<int64_t>(size); c.fetch = Fetch::kBinary; break;
    case SQL_LONGVARBINARY: f.type = kAdLongVarBinary; f.defined_size = static_cast<int64_t>(size); f.attributes |= kAdFldLong; c.fetch = Fetch::kBinary; break;
    // Any other SQL type is described as kAdVarWChar and read as text.
    default: f.type = kAdVarWChar; f.defined_size = static_cast<int64_t>(size); break;  // read as text
  }
  return c;
}

// Reads a character or binary field whole, piece by piece.
DbStatus ReadLong(SQLHSTMT st, SQLUSMALLINT col, bool binary, Value& out) {
  // Each SQLGetData call returns the next piece of the field. SQL_SUCCESS_WITH_INFO means more
  // remains, SQL_SUCCESS marks the last piece, and SQL_NO_DATA ends a field already read in full.
  std::string bytes;
  char buf[8192];
  const SQLSMALLINT ctype = binary ? SQL_C_BINARY : SQL_C_WCHAR;
  // For text the driver writes a two-byte terminator into every piece, so at most 8190 data bytes
  // of the 8192-byte buffer are usable.
  const size_t terminator = binary ? 0 : sizeof(SQLWCHAR);
  for (;;) {
    SQLLEN ind = 0;
    SQLRETURN rc = SQLGetData(st, col, ctype, buf, sizeof buf, &ind);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) return Diagnostics(SQL_HANDLE_STMT, st, "SQLGetData failed");
    if (ind == SQL_NULL_DATA) {
      out = Value();
      return DbStatus::Ok();
    }
    size_t piece;
    // ind holds the bytes still left before this call, or SQL_NO_TOTAL when unknown; a longer
    // value fills the buffer. Example: with 20000 text bytes left, the piece is 8190 and the next
    // call resumes at byte 8190.
    if (ind == SQL_NO_TOTAL || static_cast<size_t>(ind) > sizeof buf - terminator) {
      piece = sizeof buf - terminator;  // truncated: the buffer is full
    } else {
      piece = static_cast<size_t>(ind);
    }
    // Keeps whole UTF-16 units only, so an odd byte count never splits a unit.
    if (!binary) piece -= piece % sizeof(SQLWCHAR);
    bytes.append(buf, piece);
    if (rc == SQL_SUCCESS) break;
  }
  if (binary) {
    out = Value::Binary(std::move(bytes));
  } else {
    // The collected bytes are reassembled into UTF-16 units. A zero-length text field gives an
    // empty Text value, not Null.
    std::u16string w(bytes.size() / 2, u'\0');
    std::memcpy(w.data(), bytes.data(), w.size() * 2);
    out = Value::Text(Utf16ToCp1252(w));
  }
  return DbStatus::Ok();
}

// Text and binary go through ReadLong; the fixed-width kinds are read in one SQLGetData call into
// a local of the matching C type. The value is stored before rc and ind are checked, then replaced
// by Null when the indicator is SQL_NULL_DATA.
DbStatus ReadField(SQLHSTMT st, SQLUSMALLINT col, Fetch fetch, Value& out) {
  SQLLEN ind = 0;
  SQLRETURN rc = SQL_SUCCESS;
  switch (fetch) {
    case Fetch::kText: return ReadLong(st, col, false, out);
    case Fetch::kBinary: return ReadLong(st, col, true, out);
    case Fetch::kInteger: {
      SQLBIGINT v = 0;
      rc = SQLGetData(st, col, SQL_C_SBIGINT, &v, sizeof v, &ind);
      out = Value::Integer(v);
      break;
    }
    case Fetch::kBit: {
      unsigned char v = 0;
      rc = SQLGetData(st, col, SQL_C_BIT, &v, sizeof v, &ind);
      out = Value::Boolean(v != 0);
      break;
    }
    case Fetch::kDouble: {
      double v = 0;
      rc = SQLGetData(st, col, SQL_C_DOUBLE, &v, sizeof v, &ind);
      out = Value::Double(v);
      break;
    }
    case Fetch::kNumeric: {
      char buf[80] = {};
      // Decimals arrive as driver-formatted text in a zero-filled buffer, so no digit passes
      // through a double.
      rc = SQLGetData(st, col, SQL_C_CHAR, buf, sizeof buf, &ind);
      out = Value::Numeric(buf);
      break;
    }
    case Fetch::kTimestamp: {
      SQL_TIMESTAMP_STRUCT v{};
      rc = SQLGetData(st, col, SQL_C_TYPE_TIMESTAMP, &v, sizeof v, &ind);
      DateTime d;
      d.year = v.year; d.month = v.month; d.day = v.day;
      d.hour = v.hour; d.minute = v.minute; d.second = v.second;
      // ODBC fractions are in nanoseconds: 123000000 becomes 123 milliseconds.
      d.millisecond = static_cast<int>(v.fraction / 1000000);
      out = Value::Date(d);
      break;
    }
    case Fetch::kTime: {
      SQL_TIME_STRUCT v{};
      rc = SQLGetData(st, col, SQL_C_TYPE_TIME, &v, sizeof v, &ind);
      DateTime d;  // a time alone is a time of the zero date
      d.hour = v.hour; d.minute = v.minute; d.second = v.second;
      out = Value::Date(d);
      break;
    }
  }
  if (!SQL_SUCCEEDED(rc)) return Diagnostics(SQL_HANDLE_STMT, st, "SQLGetData failed");
  if (ind == SQL_NULL_DATA) out = Value();
  return DbStatus::Ok();
}

// Buffers of the bound parameters; they must live until SQLExecute returns.
struct BoundParam {
  std::u16string text;
  std::string bytes;
  SQLBIGINT integer = 0;
  double real = 0;
  unsigned char bit = 0;
  SQL_TIMESTAMP_STRUCT stamp{};
  // ind is both the length given at bind time and the indicator the driver reads at execute time,
  // so it must live as long as the value buffer.
  SQLLEN ind = 0;
};

// bufs is resized once before any binding, so no element moves after its addresses are handed to
// the driver. Parameters are numbered from 1 in the order of params.
DbStatus BindParams(SQLHSTMT st, const std::vector<Value>& params, std::vector<BoundParam>& bufs) {
  bufs.resize(params.size());
  for (size_t i = 0; i < params.size(); ++i) {
    const Value& v = params[i];
    BoundParam& b = bufs[i];
    SQLUSMALLINT n = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc;
    switch (v.kind()) {
      case Value::Kind::kInteger:
        b.integer = v.AsInteger();
        rc = SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19, 0, &b.integer, 0, &b.ind);
        break;
      case Value::Kind::kDouble:
        b.real = v.AsDouble();
        rc = SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &b.real, 0, &b.ind);
        break;
      case Value::Kind::kBoolean:
        b.bit = v.AsBoolean() ? 1 : 0;
        rc = SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_BIT, SQL_BIT, 1, 0, &b.bit, 0, &b.ind);
        break;
      case Value::Kind::kNumeric: {
        b.bytes = v.ToText();
        size_t dot = b.bytes.find('.');
        // The scale is the count of characters after the dot: "12.345" binds with scale 3, "12"
        // with 0.
        SQLSMALLINT scale = dot == std::string::npos ? 0 : static_cast<SQLSMALLINT>(b.bytes.size() - dot - 1);
        // The text is passed without a terminator; its length is given by ind. An empty value is
        // bound with column size 1, as for binary and text.
        b.ind = static_cast<SQLLEN>(b.bytes.size());
        rc = SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_NUMERIC,
                              b.bytes.size() > 0 ? b.bytes.size() : 1, scale, b.bytes.data(),
                              b.ind, &b.ind);
        break;
      }
      case Value::Kind::kBinary:
        b.bytes = v.ToText();
        b.ind = static_cast<SQLLEN>(b.bytes.size());
        rc = SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_BINARY,
                              b.bytes.size() > 8000 ? SQL_LONGVARBINARY : SQL_VARBINARY,
                              b.bytes.size() > 0 ? b.bytes.size() : 1, 0, b.bytes.data(), b.ind, &b.ind);
        break;
      case Value::Kind::kDate: {
        DateTime d = v.AsDate();
        b.stamp.year = static_cast<SQLSMALLINT>(d.year);
        b.stamp.month = static_cast<SQLUSMALLINT>(d.month);
        b.stamp.day = static_cast<SQLUSMALLINT>(d.day);
        b.stamp.hour = static_cast<SQLUSMALLINT>(d.hour);
        b.stamp.minute = static_cast<SQLUSMALLINT>(d.minute);
        b.stamp.second = static_cast<SQLUSMALLINT>(d.second);
        // Milliseconds become nanoseconds: 250 becomes 250000000.
        b.stamp.fraction = static_cast<SQLUINTEGER>(d.millisecond) * 1000000u;
        rc = SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3,
                              &b.stamp, 0, &b.ind);
        break;
      }
      case Value::Kind::kNull:
        // A null parameter still needs a buffer. The one-space text is not sent because ind is
        // SQL_NULL_DATA.
        b.text.assign(1, u' ');
        b.ind = SQL_NULL_DATA;
        rc = SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 1, 0, W(b.text), 0, &b.ind);
        break;
      case Value::Kind::kText:
      default: {
        // Texts go to the driver as UTF-16. More than 4000 UTF-16 units bind as long text; an
        // empty text is bound with column size 1.
        b.text = Cp1252ToUtf16(v.ToText());
        size_t chars = b.text.size();
        b.ind = static_cast<SQLLEN>(chars * sizeof(SQLWCHAR));
        // The terminator is appended after ind is set, so it counts in the buffer length but not
        // in the value length.
        b.text.push_back(u'\0');
        rc = SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_WCHAR,
                              chars > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR, chars > 0 ? chars : 1, 0,
                              W(b.text), static_cast<SQLLEN>(b.text.size() * sizeof(SQLWCHAR)), &b.ind);
        break;
      }
    }
    if (!SQL_SUCCEEDED(rc)) return Diagnostics(SQL_HANDLE_STMT, st, "SQLBindParameter failed");
  }
  return DbStatus::Ok();
}

// Owns one statement handle for the length of a scope and frees it on every return path. A failed
// allocation leaves the null handle, which Execute checks.
class StatementHandle {
 public:
  explicit StatementHandle(SQLHDBC dbc) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h_))) h_ = SQL_NULL_HSTMT;
  }
  ~StatementHandle() {
    if (h_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, h_);
  }
  SQLHSTMT get() const { return h_; }

 private:
  SQLHSTMT h_ = SQL_NULL_HSTMT;
};

// Owns one connected ODBC connection handle, disconnecting and freeing it on destruction. Each
// Execute allocates a fresh statement handle, so no statement state survives between calls.
class OdbcBackend : public Backend {
 public:
  explicit OdbcBackend(SQLHDBC dbc) : dbc_(dbc) {}
  ~OdbcBackend() override {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  }

  // Statements without parameters run directly; those with parameters are prepared, bound and
  // executed. After success the first result with columns is read whole: descriptions go into out
  // as fields, every fetched row is appended, and the cursor is set on the first row. On a failure
  // midway, out may already hold some fields or rows.
  DbStatus Execute(const std::string& sql, const std::vector<Value>& params, Recordset& out) override {
    StatementHandle stmt(dbc_);
    SQLHSTMT st = stmt.get();
    if (st == SQL_NULL_HSTMT) return Diagnostics(SQL_HANDLE_DBC, dbc_, "No statement handle");
    std::u16string text = Cp1252ToUtf16(sql);
    std::vector<BoundParam> bufs;
    SQLRETURN rc;
    if (params.empty()) {
      rc = SQLExecDirectW(st, W(text), static_cast<SQLINTEGER>(text.size()));
    } else {
      rc = SQLPrepareW(st, W(text), static_cast<SQLINTEGER>(text.size()));
      if (!SQL_SUCCEEDED(rc)) return Diagnostics(SQL_HANDLE_STMT, st, "SQLPrepare failed");
      DbStatus b = BindParams(st, params, bufs);
      if (!b.ok) return b;
      rc = SQLExecute(st);
    }
    // Execution returning SQL_NO_DATA means an update or delete matched no rows. It counts as
    // success with out untouched.
    if (rc == SQL_NO_DATA) return DbStatus::Ok();  // a change that touched no row
    if (!SQL_SUCCEEDED(rc)) return Diagnostics(SQL_HANDLE_STMT, st, "The statement failed");

    SQLSMALLINT columns = 0;
    SQLNumResultCols(st, &columns);
    while (columns == 0 && SQLMoreResults(st) == SQL_SUCCESS) SQLNumResultCols(st, &columns);
    if (columns <= 0) return DbStatus::Ok();

    std::vector<Column> cols;
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
      SQLWCHAR name[512];
      SQLSMALLINT name_len = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      rc = SQLDescribeColW(st, c, name, 512, &name_len, &type, &size, &digits, &nullable);
      if (!SQL_SUCCEEDED(rc)) return Diagnostics(SQL_HANDLE_STMT, st, "SQLDescribeCol failed");
      // name_len is the full name length, so a longer name is cut to the buffer.
      if (name_len > 511) name_len = 511;
      std::string n = Utf16ToCp1252(
          std::u16string_view(reinterpret_cast<char16_t*>(name), static_cast<size_t>(name_len)));
      cols.push_back(DescribeColumn(n, type, size, digits, nullable));
      out.AddField(cols.back().info);
    }
    while ((rc = SQLFetch(st)) != SQL_NO_DATA) {
      if (!SQL_SUCCEEDED(rc)) return Diagnostics(SQL_HANDLE_STMT, st, "SQLFetch failed");
      std::vector<Value> row(cols.size());
      for (size_t c = 0; c < cols.size(); ++c) {
        DbStatus s = ReadField(st, static_cast<SQLUSMALLINT>(c + 1), cols[c].fetch, row[c]);
        if (!s.ok) return s;
      }
      out.AddRow(std::move(row));
    }
    out.MoveFirst();
    return DbStatus::Ok();
  }

  // manual_commit_ is true while autocommit is off, or after a failed switch, because a
  // transaction may then be open.
  DbStatus SetAutoCommit(bool on) override {
    SQLRETURN rc = SQLSetConnectAttr(
        dbc_, SQL_ATTR_AUTOCOMMIT,
        reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)), 0);
    // A failed switch leaves the mode unknown: never reused then.
    manual_commit_ = !on || !SQL_SUCCEEDED(rc);
    if (!SQL_SUCCEEDED(rc)) return Diagnostics(SQL_HANDLE_DBC, dbc_, "Autocommit not changed");
    return DbStatus::Ok();
  }

  // Reusable only in autocommit mode and while the driver has not flagged the session as dead.
  bool ReusableWhenClosed() const override { return !manual_commit_ && !KnownDead(); }
  bool StillConnected() override {
    if (KnownDead()) return false;
    // The driver learns of a session the server ended only when it next
    // talks to it.
    Recordset probe;
    // The probe makes a real round trip. Any failure, not only a lost session, counts as not
    // connected.
    return Execute("SELECT 1", {}, probe).ok;
  }

  DbStatus EndTransaction(bool commit) override {
    // Commits or rolls back the current transaction of the whole connection.
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK);
    if (!SQL_SUCCEEDED(rc)) return Diagnostics(SQL_HANDLE_DBC, dbc_, "The transaction did not end");
    return DbStatus::Ok();
  }

 private:
  // The driver already knows the session is gone.
  bool KnownDead() const {
    // dead starts as SQL_CD_TRUE, so a failed query of the attribute counts as a dead session.
    SQLUINTEGER dead = SQL_CD_TRUE;
    return !SQL_SUCCEEDED(SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) ||
           dead != SQL_CD_FALSE;
  }

  SQLHDBC dbc_;
  bool manual_commit_ = false;
};

}  // namespace

// Allocates a connection handle from the shared environment, sets a 15-second login timeout and
// connects with the connection string without prompting. On success, ownership of the handle
// passes to a new OdbcBackend in out. On failure, the diagnostics are read before the handle is
// freed, since freeing it discards them.
DbStatus OpenOdbcBackend(const std::string& odbc_string, std::unique_ptr<Backend>& out) {
  SQLHENV env = Environment();
  if (env == SQL_NULL_HENV) return DbStatus::Error(kAdoGeneralError, "The ODBC environment is not available");
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
    return Diagnostics(SQL_HANDLE_ENV, env, "No connection handle");
  }
  SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(15), 0);
  std::u16string text = Cp1252ToUtf16(odbc_string);
  // Receives the driver's completed connection string, which is not used afterwards.
  SQLWCHAR completed[2048];
  SQLSMALLINT completed_len = 0;
  SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, W(text), static_cast<SQLSMALLINT>(text.size()),
                                   completed, 2048, &completed_len, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    DbStatus s = Diagnostics(SQL_HANDLE_DBC, dbc, "The connection failed");
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return s;
  }
  out = std::make_unique<OdbcBackend>(dbc);
  return DbStatus::Ok();
}

}  // namespace qorvan::platform::db
