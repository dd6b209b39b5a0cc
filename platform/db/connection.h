// A database connection taken from a connection string, in the manner of an
// ADO connection used with a client-side cursor: Open, Execute (which fills a
// disconnected recordset), Close.  The string decides the back end:
//   - "Provider=SQLOLEDB..." (SQL Server): translated to the FreeTDS ODBC form;
//   - "DRIVER={SQLite3};DATABASE=<host file>;": the embedded database, opened
//     in process through SQLite (the value is a host path, taken as it is);
//   - any other text: handed to unixODBC as it is.
// Values from outside input go in as bound parameters ("?" markers), never
// pasted into the statement text.  Failures come back as a DbStatus (error
// number + description); nothing is thrown.  Descriptions never hold the
// connection string.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/db/recordset.h"

namespace qorvan::platform::db {

struct DbStatus {
  bool ok = true;
  long number = 0;          // the driver's native error, else the ADO general error
  std::string description;  // Windows-1252, with the SQLSTATE when there is one

  static DbStatus Ok() { return {}; }
  static DbStatus Error(long number, std::string description) {
    return {false, number, std::move(description)};
  }
};

// The number ADO gives to a provider error without a native number (E_FAIL).
constexpr long kAdoGeneralError = -2147467259;

class Backend;

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Takes effect at the next Open.
  void SetConnectionString(const std::string& text) { connection_string_ = text; }
  const std::string& ConnectionString() const { return connection_string_; }
  // Embedded database only: create the file (and its folder) when missing.
  // Off by default, so a missing database is an error as on a server.
  void SetCreateIfMissing(bool create) { create_if_missing_ = create; }

  // Opens the connection (closing an open one first).  Error status when the
  // string is empty, the driver is unknown or the server refuses.
  DbStatus Open();
  void Close();
  bool IsOpen() const;

  // Runs one statement with its bound parameters (one per "?", in order; a
  // Null value binds NULL).  A statement that returns rows fills `out` (all
  // rows, cursor on the first); any other leaves `out` without fields.
  // Requires an open connection.
  DbStatus Execute(const std::string& sql, const std::vector<Value>& params, Recordset& out);

  // Transactions (autocommit otherwise).
  DbStatus BeginTransaction();
  DbStatus Commit();
  DbStatus Rollback();

 private:
  std::string connection_string_;
  bool create_if_missing_ = false;
  std::unique_ptr<Backend> backend_;
  std::string server_string_;  // the string a server connection was opened with
};

}  // namespace qorvan::platform::db
