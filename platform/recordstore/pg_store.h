// PostgreSQL backend of the record store (libpq), for archives shared by
// several workstations.  Everything of one installation lives in one schema;
// record locks are session-level advisory locks, so the server drops them
// when the holder's session ends.  Inside a transaction every write runs
// under a savepoint, so a refused insert (duplicate key) leaves the
// transaction usable.  Round trips are what a record costs: a read with a
// lock takes the lock in its own statement, an update or delete checks the
// record lock in its own WHERE, and a wait for an answer watches the
// connection briefly before sleeping.
#pragma once
#include <memory>
#include <string>

#include "platform/recordstore/sql_connection.h"

namespace qorvan::platform {

struct PgTarget {
  std::string host;
  int port = 5432;
  std::string user;
  std::string password;  // never logged
  std::string database;
  std::string schema;    // already sanitised to [a-z0-9_]
  bool create_schema = true;  // false: a missing schema is a failure
};

// Connects and creates the schema when missing (unless the target says not
// to).  Null with `error` (the server's or libpq's own text, or the missing
// schema named) on failure.
std::unique_ptr<SqlConnection> OpenPgStore(const PgTarget& target, std::string& error);

}  // namespace qorvan::platform
