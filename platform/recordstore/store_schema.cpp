// The record store's upkeep of its tables' layout (see
// record_store_service.h): the bookkeeping tables qv_meta and qv_files, the
// schema transaction that keeps two workstations from changing a layout at
// once, the creation of a file's table, and the bringing of an existing table
// in line with the dictionary (new keys built from the stored records, field
// columns added and filled).
#include "platform/recordstore/record_store_service.h"

#include <algorithm>

#include "platform/cp1252.h"
#include "platform/recordstore/record_codec.h"
#include "platform/recordstore/sqlite_store.h"

namespace qorvan::platform::store_service {
namespace {

constexpr const char* kFormat = "qorvan-recordstore/1";

}  // namespace

// Refuses a database that holds tables of something else, then lays out the
// store's own bookkeeping tables.
int16_t RecordStoreService::OpenMeta() {
  std::vector<std::string> tables = conn_->Tables();
  bool ours = std::find(tables.begin(), tables.end(), "qv_meta") != tables.end();
  if (!tables.empty() && !ours)
    return Fail(kRsStoreInactive, "Il database " + db_label_ +
                                      " non è un archivio di questo programma (contiene altre tabelle)");
  if (ours) {
    SqlStatement* st = conn_->Prepare("SELECT value FROM " + conn_->TableName("qv_meta") +
                                          " WHERE name = ?", false);
    std::string format;
    if (st) {
      SqlArg a = SqlArg::Text("format");
      if (st->Execute({&a, 1}) == SqlCode::kOk && st->Next()) format = st->Bytes(0);
      st->Reset();
    }
    if (format != kFormat)
      return Fail(kRsStoreInactive, "Il database " + db_label_ +
                                        " ha un formato sconosciuto (" + format + ")");
  }
  if (!ours && never_create_)
    return Fail(kRsFileNotFound, "Il database " + db_label_ + " non contiene archivi");
  std::string error;
  if (sqlite_ && !ConfigureSqliteStore(*conn_, error))
    return Fail(kRsStoreInactive, "Il file " + db_label_ + ": " + error);
  if (ours) return kRsOk;
  return WithSchemaTransaction([&]() -> int16_t {
    std::string text = conn_->TypeName(SqlValue::Type::kText);
    std::string num = conn_->TypeName(SqlValue::Type::kInteger);
    for (const std::string& sql :
         {"CREATE TABLE IF NOT EXISTS " + conn_->TableName("qv_meta") + " (name " + text +
              " PRIMARY KEY, value " + text + " NOT NULL)",
          "CREATE TABLE IF NOT EXISTS " + conn_->TableName("qv_files") + " (file " + num +
              " PRIMARY KEY, signature " + text + " NOT NULL, keys " + num + " NOT NULL)"}) {
      SqlCode c = conn_->Exec(sql);
      if (c != SqlCode::kOk) return DbFail(c);
    }
    SqlStatement* ins = conn_->Prepare("INSERT INTO " + conn_->TableName("qv_meta") +
                                           " (name, value) SELECT ?, ? WHERE NOT EXISTS (SELECT 1 FROM " +
                                           conn_->TableName("qv_meta") + " WHERE name = ?)", false);
    if (!ins) return DbFail(SqlCode::kError);
    SqlArg a[3] = {SqlArg::Text("format"), SqlArg::Text(kFormat), SqlArg::Text("format")};
    SqlCode c = ins->Execute(a);
    ins->Reset();
    return c == SqlCode::kOk ? kRsOk : DbFail(c);
  });
}

void RecordStoreService::Dispose() {
  if (conn_) {
    for (Cursor& c : cursors_)
      if (c.used) ReleaseAll(c);
    conn_->Rollback();
  }
  cursors_.clear();
  lock_counts_.clear();
  tables_.clear();
  conn_.reset();
  journal_ready_ = false;
  journal_run_ = 0;
}

// Runs `body` in a transaction that excludes other schema changes; inside a
// caller's transaction, under a savepoint of it.
int16_t RecordStoreService::WithSchemaTransaction(const std::function<int16_t()>& body) {
  bool own = !conn_->InTransaction();
  if (!own) schema_changed_in_tx_ = true;
  SqlCode c = own ? conn_->Begin() : conn_->Exec("SAVEPOINT qv_schema");
  if (c != SqlCode::kOk) return DbFail(c);
  c = conn_->LockSchema();
  int16_t st = c == SqlCode::kOk ? body() : DbFail(c);
  if (st == kRsOk) {
    c = own ? conn_->Commit() : conn_->Exec("RELEASE SAVEPOINT qv_schema");
    if (c != SqlCode::kOk) st = DbFail(c);
  }
  if (st != kRsOk) {
    std::string keep = text_error_sql_;
    if (own) conn_->Rollback();
    else {
      conn_->Exec("ROLLBACK TO SAVEPOINT qv_schema");
      conn_->Exec("RELEASE SAVEPOINT qv_schema");
    }
    text_error_sql_ = keep;
    // Statements prepared against a table that was rolled back away.
    for (auto& [n, t] : tables_) t->ForgetStatements();
  }
  return st;
}

// ---------------------------------------------------------------- tables

int16_t RecordStoreService::EnsureTable(int file, bool create, StoreTable** out, bool* created) {
  if (created) *created = false;
  auto it = tables_.find(file);
  if (it != tables_.end()) {
    *out = it->second.get();
    return kRsOk;
  }
  const StoreFile* desc = dict_.File(file);
  if (!desc) return Fail(kRsFileNotFound, "Il file " + std::to_string(file) + " non è nel dizionario");
  auto t = std::make_unique<StoreTable>(MakeStoreTable(*desc, *conn_, dict_.FieldsOfFile(file)));
  bool exists = conn_->TableExists(t->name);
  if (!exists && (!create || never_create_))
    return Fail(kRsFileNotFound, "Il file " + std::to_string(file) + " (" + t->name + ") non esiste");
  bool made = false;
  if (never_create_) {
    // A reader takes the table as it stands: its records and key 1 are there
    // whatever the dictionary has added since.
    *out = t.get();
    tables_[file] = std::move(t);
    return kRsOk;
  }
  int16_t st = WithSchemaTransaction([&]() { return CreateOrSync(*t, made); });
  if (st != kRsOk) return st;
  if (created) *created = made;
  *out = t.get();
  tables_[file] = std::move(t);
  return kRsOk;
}

// Creates the table when it does not exist (another workstation may have
// created it meanwhile), else brings it in line with the dictionary.
int16_t RecordStoreService::CreateOrSync(StoreTable& t, bool& made) {
  bool fresh = !conn_->TableExists(t.name);
  if (fresh) {
    SqlCode c = conn_->Exec(CreateTableSql(t, *conn_));
    if (c != SqlCode::kOk) return DbFail(c);
    for (const std::string& sql : CreateIndexSql(t, *conn_)) {
      c = conn_->Exec(sql);
      if (c != SqlCode::kOk) return DbFail(c);
    }
    made = true;
  }
  return SyncTable(t, fresh);
}

// A rolled-back transaction took back the tables and columns made inside it
// (files opened for the first time within it): make them again.
void RecordStoreService::RestoreSchemaAfterRollback() {
  if (!schema_changed_in_tx_) return;
  schema_changed_in_tx_ = false;
  std::string keep = text_error_sql_;
  for (auto& [n, t] : tables_) {
    StoreTable* tp = t.get();
    bool made = false;
    tp->ForgetStatements();
    WithSchemaTransaction([&]() { return CreateOrSync(*tp, made); });
  }
  text_error_sql_ = keep;
}

// Brings a table in line with the dictionary: the stored layout signature
// (keys, scope), and a column for every field.
int16_t RecordStoreService::SyncTable(StoreTable& t, bool fresh) {
  std::string files = conn_->TableName("qv_files");
  std::string sig = LayoutSignature(t);
  std::string old;
  int old_keys = 0;
  bool known = false;
  if (!fresh) {
    SqlStatement* q = conn_->Prepare("SELECT signature, keys FROM " + files + " WHERE file = ?", false);
    if (!q) return DbFail(SqlCode::kError);
    SqlArg a = SqlArg::Int(t.file);
    SqlCode c = q->Execute({&a, 1});
    if (c == SqlCode::kOk && q->Next()) {
      known = true;
      old = q->Bytes(0);
      old_keys = static_cast<int>(q->Int(1));
    }
    q->Reset();
    if (c != SqlCode::kOk) return DbFail(c);
  }
  if (!known || old != sig) {
    if (known) {
      int16_t st = RebuildKeys(t, old, old_keys);
      if (st != kRsOk) return st;
    }
    SqlStatement* del = conn_->Prepare("DELETE FROM " + files + " WHERE file = ?", true);
    SqlStatement* ins = conn_->Prepare("INSERT INTO " + files + " (file, signature, keys) VALUES (?, ?, ?)", true);
    if (!del || !ins) return DbFail(SqlCode::kError);
    SqlArg a[3] = {SqlArg::Int(t.file), SqlArg::Text(sig),
                   SqlArg::Int(static_cast<int64_t>(t.desc.keys.size()))};
    SqlCode c = del->Execute({a, 1});
    del->Reset();
    if (c == SqlCode::kOk) c = ins->Execute(a);
    ins->Reset();
    if (c != SqlCode::kOk) return DbFail(c);
  }
  return SyncFieldColumns(t);
}

// The dictionary changed the keys of a file that holds records: recompute
// every key column from the images and rebuild the indexes.  A file whose
// scope changed (kind ARC <-> TAB ...) cannot be carried over.
int16_t RecordStoreService::RebuildKeys(StoreTable& t, const std::string& old_signature, int old_keys) {
  std::string scope = LayoutSignature(t);
  scope = scope.substr(0, scope.find('|'));
  if (old_signature.substr(0, old_signature.find('|')) != scope)
    return Fail(kRsIoError, "Il file " + std::to_string(t.file) + " (" + t.name +
                                ") è cambiato di tipo nel dizionario: non convertibile");
  for (int k = 0; k < std::max<int>(old_keys, static_cast<int>(t.desc.keys.size())); ++k) {
    SqlCode c = conn_->Exec(DropIndexSql(t, k, *conn_));
    if (c != SqlCode::kOk) return DbFail(c);
  }
  std::vector<std::string> columns = conn_->TableColumns(t.name);
  for (int k : t.keys) {
    if (std::find(columns.begin(), columns.end(), KeyColumn(k)) != columns.end()) continue;
    SqlCode c = conn_->Exec("ALTER TABLE " + t.sql_name + " ADD COLUMN " + KeyColumn(k) + " " +
                            conn_->TypeName(SqlValue::Type::kBlob));
    if (c != SqlCode::kOk) return DbFail(c);
  }
  if (!t.keys.empty()) {
    std::string sql = "UPDATE " + t.sql_name + " SET ";
    for (size_t i = 0; i < t.keys.size(); ++i) sql += (i ? ", " : "") + KeyColumn(t.keys[i]) + " = ?";
    sql += " WHERE pos = ?";
    int16_t st = ForEachRow(t, sql, [&](std::string_view image, std::vector<SqlValue>& v) {
      for (int k : t.keys) v.push_back(SqlValue::Blob(KeyValue(t.desc.keys[k], image)));
    });
    if (st != kRsOk) return st;
  }
  for (const std::string& sql : CreateIndexSql(t, *conn_)) {
    SqlCode c = conn_->Exec(sql);
    if (c != SqlCode::kOk) {
      DbFail(c);
      return Fail(kRsDuplicateKey, "Il file " + std::to_string(t.file) + " (" + t.name +
                                       "): le nuove chiavi del dizionario non sono univoche: " +
                                       text_error_sql_);
    }
  }
  return kRsOk;
}

// Adds the missing field columns and fills them from the stored images.
int16_t RecordStoreService::SyncFieldColumns(StoreTable& t) {
  t.fields = dict_.FieldsOfFile(t.file);
  t.ForgetStatements();
  std::vector<std::string> have = conn_->TableColumns(t.name);
  for (std::string& h : have) h = Upper(h);
  std::vector<const StoreField*> added;
  for (const StoreField* f : t.fields) {
    if (std::find(have.begin(), have.end(), Upper(f->info.NomeCampo)) != have.end()) continue;
    SqlCode c = conn_->Exec("ALTER TABLE " + t.sql_name + " ADD COLUMN " + FieldColumnDecl(*f, *conn_));
    if (c != SqlCode::kOk) return DbFail(c);
    added.push_back(f);
  }
  if (added.empty()) return kRsOk;
  std::string sql = "UPDATE " + t.sql_name + " SET ";
  for (size_t i = 0; i < added.size(); ++i)
    sql += (i ? ", " : "") + QuoteIdentifier(added[i]->info.NomeCampo) + " = ?";
  sql += " WHERE pos = ?";
  return ForEachRow(t, sql, [&](std::string_view image, std::vector<SqlValue>& v) {
    for (const StoreField* f : added) v.push_back(FieldValue(f->info, image));
  });
}

// Runs `update_sql` (values from `fill`, then pos) for every row of the table.
int16_t RecordStoreService::ForEachRow(
    StoreTable& t, const std::string& update_sql,
    const std::function<void(std::string_view, std::vector<SqlValue>&)>& fill) {
  NoteWrite(t.file);
  // Positions first: the table is changed while it is walked.
  std::vector<int64_t> positions;
  SqlStatement* all = conn_->Prepare("SELECT pos FROM " + t.sql_name + " ORDER BY pos", false);
  SqlStatement* one = conn_->Prepare("SELECT image FROM " + t.sql_name + " WHERE pos = ?", false);
  SqlStatement* upd = conn_->Prepare(update_sql, false);
  if (!all || !one || !upd) return DbFail(SqlCode::kError);
  SqlCode c = all->Execute({});
  if (c == SqlCode::kOk)
    while (all->Next()) positions.push_back(all->Int(0));
  all->Reset();
  if (c != SqlCode::kOk) return DbFail(c);
  std::vector<SqlValue> values;
  std::vector<SqlArg> args;
  for (int64_t pos : positions) {
    SqlArg p = SqlArg::Int(pos);
    c = one->Execute({&p, 1});
    values.clear();
    if (c == SqlCode::kOk && one->Next()) fill(one->Bytes(0), values);
    one->Reset();
    if (c != SqlCode::kOk) return DbFail(c);
    if (values.empty()) continue;
    args.clear();
    for (const SqlValue& v : values) args.push_back(SqlArg::Of(v));
    args.push_back(p);
    c = upd->Execute(args);
    upd->Reset();
    if (c != SqlCode::kOk) return DbFail(c);
  }
  return kRsOk;
}

}  // namespace qorvan::platform::store_service
