// The interface both back ends of Connection implement (internal to platform/db).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/db/connection.h"

namespace qorvan::platform::db {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual DbStatus Execute(const std::string& sql, const std::vector<Value>& params,
                           Recordset& out) = 0;
  virtual DbStatus SetAutoCommit(bool on) = 0;
  virtual DbStatus EndTransaction(bool commit) = 0;
  // May another Open with the same string take this connection once it is
  // closed (see idle_connections.h)?  Only an alive server connection in
  // autocommit mode, nothing of a transaction left.
  virtual bool ReusableWhenClosed() const { return false; }
  // False once the server or the network ended the session (a kept
  // connection is asked before it is taken again).
  virtual bool StillConnected() { return true; }
};

// Connects through unixODBC with an ODBC connection string.
DbStatus OpenOdbcBackend(const std::string& odbc_string, std::unique_ptr<Backend>& out);
// Opens an SQLite database file (host path).
DbStatus OpenSqliteBackend(const std::string& host_file, bool create, std::unique_ptr<Backend>& out);

}  // namespace qorvan::platform::db
