// SQLite backend of the record store: one database file per installation,
// in WAL mode with a busy timeout (writers of other processes wait instead
// of failing), synchronous=NORMAL, LIKE case-sensitive as on PostgreSQL, and
// record locks as fcntl byte-range locks on a lock file beside the database.
// Every input record is a transaction of its own, so what a commit writes is
// kept small: new files get 512-byte pages, the log is checkpointed every
// 32 MB, and a commit's log frames go down in one write (a VFS over the
// default one; the files stay plain SQLite files that any SQLite reads).
#pragma once
#include <memory>
#include <string>

#include "platform/recordstore/sql_connection.h"

namespace qorvan::platform {

// Opens the database file at `host_path` (creating it when missing, unless
// `create` is false) and checks that it is an SQLite database, without
// writing to it.  Null with `error` (SQLite's own text) on failure.
// Configure must follow before use.
std::unique_ptr<SqlConnection> OpenSqliteStore(const std::string& host_path, std::string& error,
                                               bool create = true);

// Switches an opened store to WAL mode (512-byte pages when the file is
// new) and opens its lock file (`host_path` + "-locks").  False with `error`
// on failure.
bool ConfigureSqliteStore(SqlConnection& connection, std::string& error);

}  // namespace qorvan::platform
