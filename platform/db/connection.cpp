// Connection: picks the back end from the connection string.
#include "platform/db/connection.h"

#include "platform/db/backend.h"
#include "platform/db/connection_string.h"

namespace qorvan::platform::db {

Connection::Connection() = default;
Connection::~Connection() = default;

DbStatus Connection::Open() {
  Close();
  if (connection_string_.empty()) return DbStatus::Error(kAdoGeneralError, "Empty connection string");
  switch (KindOfConnectionString(connection_string_)) {
    case ConnectionKind::kEmbedded:
      return OpenSqliteBackend(ConnectionStringProperty(connection_string_, "DATABASE"),
                               create_if_missing_, backend_);
    case ConnectionKind::kOleDbSqlServer:
      return OpenOdbcBackend(TranslateOleDbToFreeTds(connection_string_), backend_);
    case ConnectionKind::kOdbc:
      break;
  }
  return OpenOdbcBackend(connection_string_, backend_);
}

void Connection::Close() { backend_.reset(); }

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
