// Connection: picks the back end from the connection string.
#include "platform/db/connection.h"

#include "platform/db/backend.h"
#include "platform/db/connection_string.h"
#include "platform/db/idle_connections.h"

namespace qorvan::platform::db {

Connection::Connection() = default;
Connection::~Connection() = default;

// Open closes first, so a server backend still open goes to the idle pool and can be taken
// straight back when the string is unchanged. The empty-string check comes after that Close.
DbStatus Connection::Open() {
  Close();
  if (connection_string_.empty()) return DbStatus::Error(kAdoGeneralError, "Empty connection string");
  switch (KindOfConnectionString(connection_string_)) {
    // The embedded path returns before server_string_ is set, so Close never offers it to the
    // pool.
    case ConnectionKind::kEmbedded:
      return OpenSqliteBackend(ConnectionStringProperty(connection_string_, "DATABASE"),
                               create_if_missing_, backend_);
    case ConnectionKind::kOleDbSqlServer:
    case ConnectionKind::kOdbc:
      break;
  }
  // A server connection closed a moment ago with the same string is taken
  // again instead of logging in anew.
  backend_ = TakeIdleConnection(connection_string_);
  if (backend_) {
    server_string_ = connection_string_;
    return DbStatus::Ok();
  }
  // The pool is keyed by the string as given, while an OLE DB string reaches the driver in its
  // FreeTDS form.
  const bool oledb = KindOfConnectionString(connection_string_) == ConnectionKind::kOleDbSqlServer;
  DbStatus s = OpenOdbcBackend(oledb ? TranslateOleDbToFreeTds(connection_string_) : connection_string_, backend_);
  // server_string_ is set only on success, so a failed open leaves nothing to pool.
  if (s.ok) server_string_ = connection_string_;
  return s;
}

void Connection::Close() {
  // The moved-from pointer is null. The reset still closes a backend that was not handed over,
  // such as the embedded one.
  if (backend_ && !server_string_.empty()) KeepIdleConnection(server_string_, std::move(backend_));
  backend_.reset();
  server_string_.clear();
}

bool Connection::IsOpen() const { return backend_ != nullptr; }

DbStatus Connection::Execute(const std::string& sql, const std::vector<Value>& params, Recordset& out) {
  out = Recordset();
  if (!backend_) return DbStatus::Error(kAdoGeneralError, "The connection is closed");
  return backend_->Execute(sql, params, out);
}

DbStatus Connection::BeginTransaction() {
  if (!backend_) return DbStatus::Error(kAdoGeneralError, "The connection is closed");
  return backend_->SetAutoCommit(false);
}

DbStatus Connection::Commit() {
  if (!backend_) return DbStatus::Error(kAdoGeneralError, "The connection is closed");
  // Autocommit is restored even when ending the transaction failed. The transaction's error is
  // reported first, and the autocommit error only when the transaction succeeded.
  DbStatus s = backend_->EndTransaction(true);
  DbStatus a = backend_->SetAutoCommit(true);
  return s.ok ? a : s;
}

DbStatus Connection::Rollback() {
  if (!backend_) return DbStatus::Error(kAdoGeneralError, "The connection is closed");
  DbStatus s = backend_->EndTransaction(false);
  DbStatus a = backend_->SetAutoCommit(true);
  return s.ok ? a : s;
}

}  // namespace qorvan::platform::db
