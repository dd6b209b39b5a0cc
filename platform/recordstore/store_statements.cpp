// The record store's SQL statements (see record_store_service.h): the
// builders it hands out, and the delete, count, query and update it runs for
// them.  Only a builder's own statement runs, with its own bound values.  An
// update goes record by record through the same write as the keyed Update,
// so a record's image, its key columns and its field columns never disagree.
#include "platform/recordstore/record_store_service.h"

#include "platform/cp1252.h"
#include "platform/recordstore/record_codec.h"

namespace qorvan::platform::store_service {
namespace {

// Gives the phrase that CheckBuilder puts into its error text when a builder's kind or table does
// not match the call. A kind outside the four listed cases gives an empty phrase.
const char* StatementName(StatementKind kind) {
  switch (kind) {
    case StatementKind::kSelect: return "un'interrogazione";
    case StatementKind::kCount: return "un conteggio";
    case StatementKind::kDelete: return "una cancellazione";
    case StatementKind::kUpdate: return "un aggiornamento";
  }
  return "";
}

// Turns a builder's values into the argument list that Execute takes, one argument per value and
// in the same order. Reserving the full size up front means the vector grows only once.
std::vector<SqlArg> ArgsOf(const std::vector<SqlValue>& values) {
  std::vector<SqlArg> args;
  args.reserve(values.size());
  for (const SqlValue& v : values) args.push_back(SqlArg::Of(v));
  return args;
}

// A value of a result row as the system reads it: texts in Windows-1252.
SqlValue RowValue(SqlStatement& st, int column) {
  // Reads one column of the current result row according to the type the row reports. Blobs are
  // copied byte for byte, while text is converted from UTF-8 to Windows-1252 so that callers see
  // the encoding they use everywhere else.
  switch (st.ValueType(column)) {
    case SqlValue::Type::kNull: return SqlValue::Null();
    case SqlValue::Type::kInteger: return SqlValue::Integer(st.Int(column));
    case SqlValue::Type::kDouble: return SqlValue::Double(st.Double(column));
    case SqlValue::Type::kBlob: return SqlValue::Blob(std::string(st.Bytes(column)));
    case SqlValue::Type::kText: return SqlValue::Text(Utf8ToCp1252(std::string(st.Bytes(column))));
  }
  return SqlValue::Null();
}

// Maps a stored value onto a recordset value of the matching kind. Text is passed on as it is,
// because RowValue has already converted it to Windows-1252.
db::Value RecordsetValue(const SqlValue& v) {
  switch (v.type) {
    case SqlValue::Type::kNull: return db::Value();
    case SqlValue::Type::kInteger: return db::Value::Integer(v.i);
    case SqlValue::Type::kDouble: return db::Value::Double(v.d);
    case SqlValue::Type::kBlob: return db::Value::Binary(v.s);
    case SqlValue::Type::kText: return db::Value::Text(v.s);
  }
  return db::Value();
}

// Picks the recordset column type. The default case covers both text and NULL, so a column whose
// values are all NULL is declared as variable-length characters.
int RecordsetType(SqlValue::Type type) {
  switch (type) {
    case SqlValue::Type::kInteger: return db::kAdBigInt;
    case SqlValue::Type::kDouble: return db::kAdDouble;
    case SqlValue::Type::kBlob: return db::kAdLongVarBinary;
    default: return db::kAdVarChar;
  }
}

}  // namespace

// Returns an empty name when there is no connection or the table has no file (file 0).
// CheckBuilder compares a builder's table name with this value, so an unknown table never matches.
std::string RecordStoreService::GetTabCompleteName(int16_t table) {
  int file = dict_.FileOfTable(table);
  if (!conn_ || file == 0) return "";
  return conn_->TableName(TableNameOf(file));
}

// Columns come in a fixed order: the scope columns first, then kColStorico only for files whose
// prefix_tab is "F24", then every dictionary field of the file. The file must be known to the
// dictionary, because its descriptor is dereferenced here.
TableShape RecordStoreService::ShapeOf(int file) const {
  const StoreFile* f = dict_.File(file);
  TableShape shape;
  shape.file = file;
  shape.name = conn_->TableName(TableNameOf(file));
  shape.columns = ScopeColumns(*f);
  if (f->prefix_tab == "F24") shape.columns.push_back(kColStorico);
  for (const StoreField* fld : dict_.FieldsOfFile(file)) shape.columns.push_back(fld->info.NomeCampo);
  return shape;
}

// Finds a file by its complete table name by trying every file number from 1 to 999 that the
// dictionary knows. It returns 0 when no name matches.
int RecordStoreService::FileNamed(const std::string& complete_name) const {
  for (int file = 1; file <= 999; ++file)
    if (dict_.File(file) && conn_->TableName(TableNameOf(file)) == complete_name) return file;
  return 0;
}

// When the table has no file, this returns null and sets the error. A poisoned builder is still
// returned to the caller, with its error copied into sql_helper_last_error_.
std::unique_ptr<SqlBuilder> RecordStoreService::SQLHelper_GetObject(int16_t main_table, bool distinct,
                                                                    int32_t top,
                                                                    const SelectColumns* columns) {
  sql_helper_last_error_.clear();
  int file = dict_.FileOfTable(main_table);
  if (!conn_ || !file || !dict_.File(file)) {
    sql_helper_last_error_ = "Tabella " + std::to_string(main_table) + " senza file nell'archivio";
    return nullptr;
  }
  // The builder asks for a joined table while it is being built, never after
  // the store that made it is gone.
  auto resolver = [this](const std::string& name, TableShape& shape) {
    // The connection is checked first, so a lookup made after the store is disposed reports the
    // table as not found instead of touching a null connection.
    const int joined = conn_ ? FileNamed(name) : 0;
    if (joined) shape = ShapeOf(joined);
    return joined != 0;
  };
  auto b = std::make_unique<SqlBuilder>(main_table, ShapeOf(file), distinct, top, columns, resolver);
  if (b->Poisoned()) sql_helper_last_error_ = b->LastError();
  return b;
}

// Only the archive value comes from the cursor named by blk. The history value is always handed
// back empty.
bool RecordStoreService::SQLHelper_GetPosBlk(const std::string& blk, int16_t, std::string& archive_value,
                                             std::string& history_value) {
  sql_helper_last_error_.clear();
  Cursor* c = CursorOf(blk);
  if (!c) {
    sql_helper_last_error_ = "PosBlk non di un file aperto";
    return false;
  }
  archive_value = c->arc;
  history_value.clear();
  return true;
}

// Only the builder's own statement of the kind asked runs, with its own
// values, on tables that exist (made when missing, as opening makes them).
bool RecordStoreService::CheckBuilder(int16_t table, const std::string& statement, SqlBuilder& builder,
                                      StatementKind kind, StoreTable** t) {
  // Error and status are reset on every call, so a failure never reports what was left over from
  // an earlier statement.
  sql_helper_last_error_.clear();
  sql_helper_last_status_ = kRsOk;
  if (!conn_) {
    sql_helper_last_error_ = "Archivio non inizializzato";
    return false;
  }
  if (builder.Poisoned()) {
    sql_helper_last_error_ = builder.LastError();
    return false;
  }
  // A builder of another kind is refused here. For example, a count builder passed to
  // SQLHelper_Delete fails this check, as does one built for a different table.
  if (builder.Kind() != kind || builder.TableName() != GetTabCompleteName(table)) {
    sql_helper_last_error_ = std::string("Istruzione non adatta a ") + StatementName(kind) + " sulla tabella " +
                             std::to_string(table);
    return false;
  }
  // The statement is rebuilt and must equal the caller's text exactly. An edited statement
  // therefore never runs with this builder's bound values.
  std::string own = builder.CreateSQL();
  if (own.empty() || own != statement) {
    sql_helper_last_error_ = own.empty() && !builder.LastError().empty()
                                 ? builder.LastError()
                                 : "Istruzione SQL non prodotta dal costruttore di questa tabella";
    return false;
  }
  // Index 0 is the main table, so joined tables start at index 1. Each joined table is ensured,
  // and created if missing, before the main table, whose pointer is returned through t.
  for (size_t i = 1; i < builder.Tables().size(); ++i) {
    StoreTable* joined = nullptr;
    if (EnsureTable(builder.Tables()[i].file, true, &joined, nullptr) != kRsOk) {
      sql_helper_last_error_ = text_error_sql_;
      return false;
    }
  }
  if (EnsureTable(dict_.FileOfTable(table), true, t, nullptr) != kRsOk) {
    sql_helper_last_error_ = text_error_sql_;
    return false;
  }
  return true;
}

bool RecordStoreService::SQLHelper_Delete(int16_t table, const std::string& statement,
                                          SqlBuilder& builder) {
  StoreTable* t = nullptr;
  if (!CheckBuilder(table, statement, builder, StatementKind::kDelete, &t)) return false;
  // Journaled tables skip the direct execution below and go through their own delete path.
  if (Journaled(*t)) return JournaledBuilderDelete(*t, statement, builder);
  SqlStatement* st = conn_->Prepare(statement, true);
  if (!st) {
    sql_helper_last_error_ = conn_->LastError();
    return false;
  }
  const std::vector<SqlArg> args = ArgsOf(builder.BoundValues());
  // The write is noted before the statement runs, as ForEachRow and UpdateRows also do.
  NoteWrite(t->file);
  SqlCode c = st->Execute(args);
  st->Reset();
  if (c != SqlCode::kOk) sql_helper_last_error_ = conn_->LastError();
  return c == SqlCode::kOk;
}

// Returns -1 both on any failure and when the count statement yields no row.
int64_t RecordStoreService::SQLHelper_GetCountResult(int16_t table, const std::string& statement,
                                                     SqlBuilder& builder) {
  StoreTable* t = nullptr;
  if (!CheckBuilder(table, statement, builder, StatementKind::kCount, &t)) return -1;
  SqlStatement* st = conn_->Prepare(statement, false);
  if (!st) {
    sql_helper_last_error_ = conn_->LastError();
    return -1;
  }
  const std::vector<SqlArg> args = ArgsOf(builder.BoundValues());
  int64_t n = -1;
  SqlCode c = st->Execute(args);
  if (c == SqlCode::kOk && st->Next()) n = st->Int(0);
  st->Reset();
  if (c != SqlCode::kOk) sql_helper_last_error_ = conn_->LastError();
  return n;
}

// Column names are read once after Execute. Every row is then converted through RowValue and held
// in memory. Reset runs on both success and failure, so the statement can be used again.
bool RecordStoreService::RunQuery(const std::string& statement, SqlBuilder& builder, QueryResult& out) {
  out = QueryResult();
  SqlStatement* st = conn_->Prepare(statement, false);
  if (!st) {
    sql_helper_last_error_ = conn_->LastError();
    return false;
  }
  const std::vector<SqlArg> args = ArgsOf(builder.BoundValues());
  SqlCode c = st->Execute(args);
  if (c == SqlCode::kOk) {
    const int columns = st->ColumnCount();
    for (int i = 0; i < columns; ++i) out.columns.push_back(st->ColumnName(i));
    while (st->Next()) {
      std::vector<SqlValue> row;
      row.reserve(static_cast<size_t>(columns));
      for (int i = 0; i < columns; ++i) row.push_back(RowValue(*st, i));
      out.rows.push_back(std::move(row));
    }
  }
  st->Reset();
  if (c != SqlCode::kOk) sql_helper_last_error_ = conn_->LastError();
  return c == SqlCode::kOk;
}

bool RecordStoreService::SQLHelper_GetQueryResult(int16_t table, const std::string& statement, SqlBuilder& builder,
                                                  QueryResult& out) {
  StoreTable* t = nullptr;
  // The output is cleared before the check, so a refused statement leaves an empty result rather
  // than the caller's old rows.
  out = QueryResult();
  return CheckBuilder(table, statement, builder, StatementKind::kSelect, &t) && RunQuery(statement, builder, out);
}

bool RecordStoreService::SQLHelper_GetQueryRecorset(int16_t table, const std::string& statement,
                                                    SqlBuilder& builder, db::Recordset& out) {
  out = db::Recordset();
  QueryResult rows;
  if (!SQLHelper_GetQueryResult(table, statement, builder, rows)) return false;
  for (size_t i = 0; i < rows.columns.size(); ++i) {
    // A column's type is that of its first value that is not NULL.
    SqlValue::Type type = SqlValue::Type::kText;
    for (const std::vector<SqlValue>& row : rows.rows) {
      if (row[i].type != SqlValue::Type::kNull) {
        type = row[i].type;
        break;
      }
    }
    db::FieldInfo field;
    field.name = rows.columns[i];
    field.type = RecordsetType(type);
    // Every column is declared nullable, since the type inference above allows NULL values in any
    // column.
    field.attributes = db::kAdFldIsNullable | db::kAdFldMayBeNull;
    out.AddField(field);
  }
  for (const std::vector<SqlValue>& row : rows.rows) {
    std::vector<db::Value> values;
    values.reserve(row.size());
    for (const SqlValue& v : row) values.push_back(RecordsetValue(v));
    out.AddRow(std::move(values));
  }
  // The recordset is left positioned on its first row, or at its end if there are no rows.
  out.MoveFirst();
  return true;
}

// Records the status and appends it to the message. It always returns false, so callers can return
// its result directly.
bool RecordStoreService::UpdateFailed(int16_t status, const std::string& text) {
  sql_helper_last_status_ = status;
  sql_helper_last_error_ = text + " (stato " + std::to_string(status) + ")";
  return false;
}

bool RecordStoreService::SQLHelper_Update(int16_t table, const std::string& statement, SqlBuilder& builder) {
  StoreTable* t = nullptr;
  if (!CheckBuilder(table, statement, builder, StatementKind::kUpdate, &t)) return false;
  // Within the caller's transaction a savepoint takes the update back alone.
  const bool own_transaction = !conn_->InTransaction();
  SqlCode begun = own_transaction ? conn_->Begin() : conn_->Exec("SAVEPOINT qv_update");
  if (begun != SqlCode::kOk) return UpdateFailed(DbFail(begun), Utf8ToCp1252(conn_->LastError()));
  // The serial advances only when this update opens its own transaction, not when it works under a
  // savepoint of the caller's.
  if (own_transaction) ++transaction_serial_;
  const int16_t status = UpdateRows(*t, builder);
  if (status == kRsOk) {
    const SqlCode done = own_transaction ? conn_->Commit() : conn_->Exec("RELEASE SAVEPOINT qv_update");
    if (done == SqlCode::kOk) return true;
    const int16_t failed = DbFail(done);
    // The failed commit's text is copied before Rollback is called, so the message reported is the
    // one DbFail set.
    const std::string text = text_error_sql_;
    if (own_transaction) conn_->Rollback();
    return UpdateFailed(failed, text);
  }
  const std::string text = text_error_sql_;
  if (own_transaction) {
    conn_->Rollback();
  } else {
    conn_->Exec("ROLLBACK TO SAVEPOINT qv_update");
    conn_->Exec("RELEASE SAVEPOINT qv_update");
  }
  // A duplicate key gets its own prefix; any other status reports the stored text as it is.
  return UpdateFailed(status, status == kRsDuplicateKey ? "Chiave duplicata: " + text : text);
}

int16_t RecordStoreService::UpdateRows(StoreTable& t, SqlBuilder& builder) {
  text_error_sql_.clear();
  // The fields the update writes, and those it copies from.
  struct Change {
    const StoreField* target;
    const StoreField* source;  // null: the value
    const SqlValue* value;
  };
  // Matches a column name exactly against the table's dictionary fields only. Scope columns are
  // not fields, so an assignment to one finds nothing and is refused just below.
  auto field_named = [&t](const std::string& column) -> const StoreField* {
    for (const StoreField* f : t.fields)
      if (f->info.NomeCampo == column) return f;
    return nullptr;
  };
  std::vector<Change> changes;
  for (const SelectColumns::Assignment& a : builder.ResolvedAssignments()) {
    // A constant assignment has no source field and uses the builder's value. A column-to-column
    // assignment must name an existing field.
    Change change{field_named(a.column), a.from_column.empty() ? nullptr : field_named(a.from_column), &a.value};
    // The scope columns belong to the store: a record never leaves its archive.
    if (!change.target || (!a.from_column.empty() && !change.source))
      return Fail(kRsInvalidOperation, "Colonna non aggiornabile: " + (change.target ? a.from_column : a.column));
    changes.push_back(change);
  }

  // The rows first, whole, so that no read is open while they are rewritten.
  std::string columns = "pos, image";
  // Each row's scope values are read here and later bound after pos, so the rewrite only matches a
  // row that is still in its archive.
  for (const std::string& scope : t.scope) columns += ", " + QuoteIdentifier(scope);
  std::string select = builder.SelectRowsSql(columns);
  if (!sqlite_) select += " FOR UPDATE";  // no other writer between the read and the rewrite
  SqlStatement* rows = conn_->Prepare(select, true);
  if (!rows) return DbFail(SqlCode::kError);
  struct Row {
    int64_t pos;
    std::string image;
    std::vector<std::string> scope;
  };
  std::vector<Row> found;
  // Only the builder's WHERE values are bound here, not the whole set of BoundValues.
  const std::vector<SqlArg> where = ArgsOf(builder.WhereValues());
  SqlCode code = rows->Execute(where);
  while (code == SqlCode::kOk && rows->Next()) {
    Row row{rows->Int(0), std::string(rows->Bytes(1)), {}};
    // Scope values follow pos and image, so they start at result column 2.
    for (size_t i = 0; i < t.scope.size(); ++i) row.scope.emplace_back(rows->Bytes(static_cast<int>(i) + 2));
    found.push_back(std::move(row));
  }
  rows->Reset();
  if (code != SqlCode::kOk) return DbFail(code);

  RecordLocker& locker = conn_->Locker();
  // The update statement is cached in t.update and built on first use. It is the plain update SQL
  // followed by the locker's write guard.
  SqlStatement* st = Statement(t.update, [&] { return UpdateSql(t) + locker.WriteGuardSql(); }, true);
  if (!st) return DbFail(SqlCode::kError);
  std::vector<std::string> keys;
  std::vector<SqlValue> fields;
  std::vector<SqlArg> args;
  for (const Row& row : found) {
    // Changes are applied to a copy, but source values are read from the original image. So with
    // the swap A = B, B = A, both fields take their pre-update values.
    std::string image = row.image;
    for (const Change& c : changes) {
      const SqlValue value = c.source ? FieldImageValue(c.source->info, row.image) : *c.value;
      std::string error;
      if (!PutFieldValue(c.target->info, value, image, error)) return Fail(kRsInvalidOperation, error);
    }
    // A record the assignments leave unchanged is neither lock-checked nor written.
    if (image == row.image) continue;
    // When the locker does not guard writes inside the SQL, a lock held by another user is checked
    // here, before writing.
    if (!locker.GuardsWrites() && locker.HeldByOther(t.file, row.pos))
      return Fail(kRsRecordLocked, "Record bloccato da un altro utente");
    args.clear();
    // The argument order must match the placeholders of the update and its guard: the image, key
    // and field values, then pos, then the scope values, then the guard arguments.
    RowArgs(t, image, keys, fields, args);
    args.push_back(SqlArg::Int(row.pos));
    for (const std::string& scope : row.scope) args.push_back(SqlArg::Text(scope));
    locker.WriteGuardArgs(t.file, row.pos, args);
    NoteWrite(t.file);
    code = st->Execute(args);
    // Changes is read only after a successful Execute; zero means the WHERE clause matched no row.
    const int64_t changed = code == SqlCode::kOk ? st->Changes() : 0;
    st->Reset();
    if (code != SqlCode::kOk) return DbFail(code);
    // Only a lock of another holder keeps a row just read from changing.
    if (changed == 0) return Fail(kRsRecordLocked, "Record bloccato da un altro utente");
  }
  return kRsOk;
}

}  // namespace qorvan::platform::store_service
