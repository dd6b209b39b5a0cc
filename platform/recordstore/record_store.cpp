// The record store service: Btrieve operations over the SQL tables of the
// archive files (see record_store.h).  One instance per run; it owns the
// database connection, the dictionary it read, the open files and the
// cursors behind the position blocks, and the record locks it holds.
//
// Cursor state lives here, not in the block: the block carries a tag, the
// cursor number and this instance's stamp, and its last four characters are
// the current record's position.  A cursor remembers its key path, the key
// and position of its current record, and whether that record still exists
// (after a delete, next / previous go on from where it was).
#include "platform/recordstore/record_store.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>

#include "platform/coding.h"
#include "platform/cp1252.h"
#include "platform/fs.h"
#include "platform/profile.h"
#include "platform/recordstore/pg_store.h"
#include "platform/recordstore/record_codec.h"
#include "platform/recordstore/sqlite_store.h"
#include "platform/recordstore/store_dictionary.h"
#include "platform/recordstore/store_table.h"
#include "platform/server_config.h"
#include "platform/sysroot.h"
#include "platform/system.h"

namespace qorvan::platform {
namespace {

constexpr char kBlockTag[4] = {'Q', 'V', 'R', 'S'};
constexpr const char* kFormat = "qorvan-recordstore/1";

struct Cursor {
  bool used = false;
  StoreTable* table = nullptr;
  std::string arc, owner;  // scope values of this open
  bool read_only = false;
  int key = -1;            // key path of the current record
  std::string last_key;
  int64_t last_pos = 0;
  bool positioned = false; // last_key / last_pos are set
  bool on_record = false;  // ... and that record exists (not deleted)
  std::vector<int64_t> locks;
  // The record as last read at last_pos, while a transaction that keeps
  // other writers out was open: a rewrite with the very same bytes in that
  // transaction changes nothing and is not sent.
  struct Seen {
    bool valid = false;
    uint64_t transaction = 0, writes = 0;
    int64_t pos = 0;
    std::string image;
  } seen;
};

// Operation code parts: lock bias and key-only variant.
struct OpCode {
  bool lock;
  bool key_only;
};
OpCode SplitOp(int16_t op) {
  int base = op % 100;
  return {op >= 100, base >= 50};
}

std::string SanitizedFileName(const std::string& name) {
  std::string out;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    out += ok ? c : '_';
  }
  if (out.empty()) out = "qxstudio";
  if (out[0] == '.') out[0] = '_';
  return out;
}

std::string SanitizedSchema(const std::string& name) {
  std::string out;
  for (char c : name) {
    char l = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    bool ok = (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') || l == '_';
    out += ok ? l : '_';
  }
  if (out.empty()) out = "qxstudio";
  if (out.rfind("pg_", 0) == 0) out = "qv_" + out;  // pg_ names are the server's own
  return out.substr(0, 63);
}

class RecordStoreService : public RecordStore {
 public:
  RecordStoreService() {
    std::random_device rd;
    stamp_ = rd() ^ (ProcessId() << 16);
  }
  ~RecordStoreService() override { Dispose(); }

  int16_t Initialize(const std::string& root, const std::string& cer_code,
                     const std::string& procedure_code) override;
  int16_t MyBtrCall_OpenExt(int16_t file_number, int16_t open_mode, std::string& blk) override;
  int16_t MyBtrCall_CreateExt(int16_t file_number, bool, std::string& blk) override;

#define QV_RS_DECL(name)                                                                \
  int16_t MyBtrCall_##name(int16_t op, std::string& blk, std::string& data, int32_t& len, \
                           std::string& key, int16_t key_len, int16_t key_number) override
  QV_RS_DECL(Close);
  QV_RS_DECL(Insert);
  QV_RS_DECL(Update);
  QV_RS_DECL(Delete);
  QV_RS_DECL(GetPosition);
  QV_RS_DECL(GetDirect);
  QV_RS_DECL(Unlock);
  QV_RS_DECL(GetNextExt);
  QV_RS_DECL(InsertExt);
#undef QV_RS_DECL

#define QV_RS_READ(name, kind)                                                          \
  int16_t MyBtrCall_##name(int16_t op, std::string& blk, std::string& data, int32_t& len, \
                           std::string& key, int16_t, int16_t key_number) override {    \
    return Read(ReadKind::kind, op, blk, data, len, key, key_number);                   \
  }
  QV_RS_READ(GetEqual, kEqual)
  QV_RS_READ(GetNext, kNext)
  QV_RS_READ(GetPrevious, kPrevious)
  QV_RS_READ(GetGreater, kGreater)
  QV_RS_READ(GetGreaterOrEqual, kGreaterOrEqual)
  QV_RS_READ(GetLessThan, kLess)
  QV_RS_READ(GetLessOrEqual, kLessOrEqual)
  QV_RS_READ(GetFirst, kFirst)
  QV_RS_READ(GetLast, kLast)
#undef QV_RS_READ

  int16_t MyBtrCall_BeginTransaction(int16_t, std::string&, std::string&, int32_t&, std::string&,
                                     int16_t, int16_t) override;
  int16_t MyBtrCall_EndTransaction(int16_t, std::string&, std::string&, int32_t&, std::string&,
                                   int16_t, int16_t) override;
  int16_t MyBtrCall_AbortTransaction(int16_t, std::string&, std::string&, int32_t&, std::string&,
                                     int16_t, int16_t) override;

  int16_t Dispatch(int16_t op, std::string& blk, std::string& data, int32_t& len,
                   std::string& key, int16_t key_len, int16_t key_number) override;
  int16_t HoldNumbering(const std::string& blk) override;

  // Remembers `image` as read at `pos` (see Cursor::seen).
  void NoteSeen(Cursor& c, int64_t pos, std::string_view image);
  bool UnchangedSinceSeen(const Cursor& c, std::string_view image) const;

  void DeleteFromTabTmp(bool all_of_user) override;
  void Dispose() override;

  bool LoadCodCampiAlternativo(const std::string& path, const std::string& name) override;
  bool ReadInfoCampoByProgrApplicativo(FieldInfo& info, const std::string& table_dot,
                                       const std::string& start) override;
  bool ReadInfoCampoApplicativo(FieldInfo& info, const std::string& code) override;

  std::unique_ptr<SqlBuilder> SQLHelper_GetObject(int16_t main_table, bool distinct, int32_t top,
                                                  const SelectColumns* columns) override;
  std::unique_ptr<SelectColumns> SQLHelperSelectColumns_GetObject() override {
    return std::make_unique<SelectColumns>();
  }
  std::string GetTabCompleteName(int16_t table) override;
  bool SQLHelper_GetPosBlk(const std::string& blk, int16_t table, std::string& archive_value,
                           std::string& history_value) override;
  bool SQLHelper_Delete(int16_t table, const std::string& statement, SqlBuilder& builder) override;
  int64_t SQLHelper_GetCountResult(int16_t table, const std::string& statement,
                                   SqlBuilder& builder) override;

 private:
  // Texts of the database and of this file are UTF-8; the system speaks
  // Windows-1252 (bytes that are not UTF-8 pass unchanged).
  int16_t Fail(int16_t status, const std::string& text) {
    text_error_sql_ = Utf8ToCp1252(text);
    return status;
  }
  int16_t DbFail(SqlCode code) {
    text_error_sql_ = Utf8ToCp1252(conn_->LastError());
    // A statement that could not even be prepared fails as kError; without
    // a connection that is the store's failure, not the statement's.
    if (code == SqlCode::kError && conn_->Lost()) code = SqlCode::kStorage;
    switch (code) {
      case SqlCode::kDuplicate: return kRsDuplicateKey;
      case SqlCode::kBusy: return kRsFileLocked;
      case SqlCode::kStorage: return kRsDiskFull;
      default: return kRsIoError;
    }
  }
  int ProcessIdValue() const { return sys_process_id_ ? sys_process_id_ : static_cast<int>(ProcessId()); }

  Cursor* CursorOf(const std::string& blk);
  void WriteBlock(std::string& blk, size_t cursor, int64_t pos);
  int16_t EnsureTable(int file, bool create, StoreTable** out, bool* created);
  int16_t CreateOrSync(StoreTable& t, bool& made);
  void RestoreSchemaAfterRollback();
  int16_t SyncTable(StoreTable& t, bool fresh);
  int16_t RebuildKeys(StoreTable& t, const std::string& old_signature, int old_keys);
  int16_t SyncFieldColumns(StoreTable& t);
  int16_t ForEachRow(StoreTable& t, const std::string& update_sql,
                     const std::function<void(std::string_view, std::vector<SqlValue>&)>& fill);
  int16_t WithSchemaTransaction(const std::function<int16_t()>& body);
  int16_t OpenMeta();

  // The prepared statement of `slot`, prepared from `make_sql()` on first use
  // (the text is built only then: most calls find it prepared).
  template <typename MakeSql>
  SqlStatement* Statement(SqlStatement*& slot, MakeSql&& make_sql, bool guarded) {
    if (!slot) {
      slot = conn_->Prepare(make_sql(), guarded);
      if (!slot) text_error_sql_ = Utf8ToCp1252(conn_->LastError());
    }
    return slot;
  }
  void ScopeArgs(const Cursor& c, std::vector<SqlArg>& args) const;
  int16_t Read(ReadKind kind, int16_t op, std::string& blk, std::string& data, int32_t& len,
               std::string& key, int16_t key_number);
  int16_t FetchDirect(Cursor& c, int64_t pos, std::string& image);
  int16_t WriteFoundNoRecord(const StoreTable& t, int64_t pos);
  int16_t TakeLock(Cursor& c, int64_t pos);
  int16_t AdoptReadLock(Cursor& c, int64_t pos, bool taken);
  void ReleaseLock(Cursor& c, int64_t pos);
  void ReleaseAll(Cursor& c);
  void RowArgs(const StoreTable& t, std::string_view image, std::vector<std::string>& keys,
               std::vector<SqlValue>& fields, std::vector<SqlArg>& args);
  int16_t InsertOne(Cursor& c, std::string_view image, int key_number, std::string& key_out,
                    int64_t& pos_out);
  bool CheckBuilder(int16_t table, const std::string& statement, SqlBuilder& builder,
                    bool want_delete, StoreTable** t);

  uint32_t stamp_ = 0;
  std::unique_ptr<SqlConnection> conn_;
  std::string db_label_;  // the database as named in messages
  bool sqlite_ = false;
  bool schema_changed_in_tx_ = false;  // schema work done inside a caller's transaction
  uint64_t transaction_serial_ = 0;    // counts the transactions begun
  uint64_t write_serial_ = 0;          // counts the writes of this store, any table
  StoreDictionary dict_;
  std::map<int, std::unique_ptr<StoreTable>> tables_;
  std::vector<Cursor> cursors_;
  std::map<std::pair<int, int64_t>, int> lock_counts_;  // this holder's locks, by record
};

// ---------------------------------------------------------------- start, end

int16_t RecordStoreService::Initialize(const std::string& root, const std::string& cer_code,
                                       const std::string& procedure_code) {
  Dispose();
  text_error_sql_.clear();
  dict_ = StoreDictionary();
  std::string error;
  if (!dict_.Load(path_programma_, cer_code, error)) return Fail(kRsFileNotFound, error);
  if (Upper(procedure_code) != Upper(cer_code) && !procedure_code.empty() &&
      !dict_.Load(path_programma_, procedure_code, error))
    return Fail(kRsFileNotFound, error);

  std::string base = root;
  if (!base.empty() && base.back() == '\\') base.pop_back();
  std::string ini;
  ReadWholeFile(base + "\\ServerConfig.ini", ini);  // absent: embedded database
  ServerSettings settings = ParseServerConfig(ini);

  if (settings.dialect == SqlDialect::kSqlite) {
    std::string path = base + "\\" + SanitizedFileName(partial_name_db_) + ".db";
    std::string host = HostPath(path);
    size_t slash = host.rfind('/');
    if (slash != std::string::npos) MakeHostDirs(host.substr(0, slash));
    db_label_ = path;
    sqlite_ = true;
    // The embedded database keeps its log index in shared memory and its
    // record locks as byte-range locks, neither of which holds between
    // hosts: on a network share every workstation would see it whole and
    // corrupt it without a word.
    const std::string network = NetworkFileSystemOf(host);
    if (!network.empty())
      return Fail(kRsStoreInactive, "L'archivio " + path + " è su un file system di rete (" + network +
                                        "), dove il database incorporato non regge più postazioni: per archivi "
                                        "condivisi fra più computer usare un server PostgreSQL "
                                        "(qorvan-admin install --postgres)");
    conn_ = OpenSqliteStore(host, error);
    if (!conn_) return Fail(kRsStoreInactive, "Il file " + path + " non è un database utilizzabile: " + error);
  } else if (settings.dialect == SqlDialect::kPostgreSql) {
    PgTarget t;
    SplitServerPort(settings.machine_name, 5432, t.host, t.port);
    if (!IniTextLookup(ini, settings.section, "Database", t.database) || t.database.empty())
      t.database = "QXSTUDIO-" + settings.codice_studio;
    if (!settings.integrated_auth) {
      t.user = settings.user;
      t.password = LoginPassword(settings, t.host, t.port, t.database);
    }
    t.schema = SanitizedSchema(partial_name_db_);
    sqlite_ = false;
    db_label_ = "PostgreSQL " + t.host + ":" + std::to_string(t.port) + "/" + t.database + " (" +
                t.schema + ")";
    conn_ = OpenPgStore(t, error);
    if (!conn_) return Fail(kRsStoreInactive, db_label_ + ": " + error);
  } else {
    return Fail(kRsStoreInactive,
                "Tipo di server non gestito dall'archivio (ServerConfig.ini, TipoSql): "
                "ammessi SQLITE e POSTGRESQL");
  }
  int16_t st = OpenMeta();
  if (st != kRsOk) {
    std::string keep = text_error_sql_;
    Dispose();
    text_error_sql_ = keep;
  }
  return st;
}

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
  if (!exists && !create)
    return Fail(kRsFileNotFound, "Il file " + std::to_string(file) + " (" + t->name + ") non esiste");
  bool made = false;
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
  ++write_serial_;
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

// ---------------------------------------------------------------- open, close

Cursor* RecordStoreService::CursorOf(const std::string& blk) {
  if (blk.size() < 12 || std::memcmp(blk.data(), kBlockTag, 4) != 0) return nullptr;
  if (LoadU32(blk.data() + 8) != stamp_) return nullptr;
  uint32_t id = LoadU32(blk.data() + 4);
  if (id == 0 || id > cursors_.size() || !cursors_[id - 1].used) return nullptr;
  return &cursors_[id - 1];
}

void RecordStoreService::WriteBlock(std::string& blk, size_t cursor, int64_t pos) {
  if (blk.size() != kPosBlockSize) blk.resize(kPosBlockSize, ' ');
  std::memcpy(blk.data(), kBlockTag, 4);
  StoreU32(blk.data() + 4, static_cast<uint32_t>(cursor));
  StoreU32(blk.data() + 8, stamp_);
  StoreU32(blk.data() + kPosBlockSize - 4, static_cast<uint32_t>(pos));
}

int16_t RecordStoreService::MyBtrCall_CreateExt(int16_t file_number, bool, std::string&) {
  text_error_sql_.clear();
  if (!conn_) return Fail(kRsStoreInactive, "Archivio non inizializzato");
  StoreTable* t = nullptr;
  bool created = false;
  int16_t st = EnsureTable(file_number, true, &t, &created);
  if (st != kRsOk) return st;
  return created ? kRsOk : kRsFileExists;
}

int16_t RecordStoreService::MyBtrCall_OpenExt(int16_t file_number, int16_t open_mode, std::string& blk) {
  text_error_sql_.clear();
  if (!conn_) return Fail(kRsStoreInactive, "Archivio non inizializzato");
  StoreTable* t = nullptr;
  int16_t st = EnsureTable(file_number, false, &t, nullptr);
  if (st != kRsOk) return st;
  size_t id = 0;
  while (id < cursors_.size() && cursors_[id].used) ++id;
  if (id == cursors_.size()) cursors_.emplace_back();
  Cursor& c = cursors_[id];
  c = Cursor();
  c.used = true;
  c.table = t;
  c.read_only = open_mode == -2;
  if (!t->scope.empty()) c.arc = sys_num_arc_;
  if (t->scope.size() > 1) c.owner = TmpOwner(t->desc, sys_user_number_, ProcessIdValue());
  blk.assign(kPosBlockSize, ' ');
  WriteBlock(blk, id + 1, 0);
  return kRsOk;
}

int16_t RecordStoreService::MyBtrCall_Close(int16_t, std::string& blk, std::string&, int32_t&,
                                            std::string&, int16_t, int16_t) {
  text_error_sql_.clear();
  Cursor* c = CursorOf(blk);
  if (!c) return kRsFileNotOpen;
  ReleaseAll(*c);
  *c = Cursor();
  blk.assign(kPosBlockSize, ' ');
  return kRsOk;
}

// ---------------------------------------------------------------- reads

void RecordStoreService::ScopeArgs(const Cursor& c, std::vector<SqlArg>& args) const {
  if (!c.table->scope.empty()) args.push_back(SqlArg::Text(c.arc));
  if (c.table->scope.size() > 1) args.push_back(SqlArg::Text(c.owner));
}

void RecordStoreService::NoteSeen(Cursor& c, int64_t pos, std::string_view image) {
  Cursor::Seen& seen = c.seen;
  seen.valid = conn_->TransactionExcludesWriters() && conn_->InTransaction();
  if (!seen.valid) return;
  seen.transaction = transaction_serial_;
  seen.writes = write_serial_;
  seen.pos = pos;
  seen.image.assign(image);
}

bool RecordStoreService::UnchangedSinceSeen(const Cursor& c, std::string_view image) const {
  const Cursor::Seen& seen = c.seen;
  return seen.valid && conn_->InTransaction() && seen.transaction == transaction_serial_ &&
         seen.writes == write_serial_ && seen.pos == c.last_pos && seen.image == image;
}

int16_t RecordStoreService::FetchDirect(Cursor& c, int64_t pos, std::string& image) {
  StoreTable& t = *c.table;
  SqlStatement* st = Statement(t.direct, [&] { return DirectSql(t); }, false);
  if (!st) return DbFail(SqlCode::kError);
  std::vector<SqlArg> args{SqlArg::Int(pos)};
  ScopeArgs(c, args);
  SqlCode code = st->Execute(args);
  bool found = code == SqlCode::kOk && st->Next();
  if (found) image.assign(st->Bytes(1));
  st->Reset();
  if (code != SqlCode::kOk) return DbFail(code);
  return found ? kRsOk : kRsInvalidPosition;
}

int16_t RecordStoreService::Read(ReadKind kind, int16_t op, std::string& blk, std::string& data,
                                 int32_t& len, std::string& key, int16_t key_number) {
  text_error_sql_.clear();
  Cursor* cp = CursorOf(blk);
  if (!cp) return kRsFileNotOpen;
  Cursor& c = *cp;
  StoreTable& t = *c.table;
  if (!t.HasKey(key_number)) return kRsInvalidKeyNumber;
  const OpCode oc = SplitOp(op);
  const StoreKey& k = t.desc.keys[key_number];
  RecordLocker& locker = conn_->Locker();
  const bool lock_in_read = oc.lock && locker.LocksInReads();

  std::vector<SqlArg> args;
  if (lock_in_read) locker.LockingReadArgs(t.file, args);
  ScopeArgs(c, args);
  std::string search, last_key;
  switch (kind) {
    case ReadKind::kFirst:
    case ReadKind::kLast:
      break;
    case ReadKind::kNext:
    case ReadKind::kPrevious:
      if (!c.positioned) return kRsNoCurrentRecord;
      last_key = c.last_key;
      if (c.key != key_number) {
        // Another key path than the current record's: take its value there.
        std::string image;
        int16_t st = FetchDirect(c, c.last_pos, image);
        if (st != kRsOk) return st == kRsInvalidPosition ? kRsNoCurrentRecord : st;
        last_key = KeyValue(k, image);
      }
      args.push_back(SqlArg::Blob(last_key));
      args.push_back(SqlArg::Int(c.last_pos));
      ScopeArgs(c, args);
      args.push_back(SqlArg::Blob(last_key));
      break;
    default:
      search = SearchKey(k, key);
      args.push_back(SqlArg::Blob(search));
  }
  int slot = static_cast<int>(kind) * 4 + (oc.key_only ? 1 : 0) + (lock_in_read ? 2 : 0);
  SqlStatement* st = Statement(t.reads[key_number][slot], [&] {
    const std::string sql = ReadSql(t, key_number, kind, oc.key_only);
    return lock_in_read ? locker.LockingReadSql(sql) : sql;
  }, false);
  if (!st) return DbFail(SqlCode::kError);
  SqlCode code = st->Execute(args);
  if (code != SqlCode::kOk) {
    st->Reset();
    return DbFail(code);
  }
  if (!st->Next()) {
    st->Reset();
    return kind == ReadKind::kEqual ? kRsKeyNotFound : kRsEndOfFile;
  }
  int64_t pos = st->Int(0);
  std::string_view kval = st->Bytes(1);
  int16_t status = kRsOk;
  if (oc.lock) {
    status = lock_in_read ? AdoptReadLock(c, pos, st->Int(oc.key_only ? 2 : 3) != 0) : TakeLock(c, pos);
    if (status != kRsOk) {
      st->Reset();
      return status;
    }
  }
  if (!oc.key_only) {
    std::string_view image = st->Bytes(2);
    NoteSeen(c, pos, image);
    if (len >= 0 && image.size() > static_cast<size_t>(len)) {
      image = image.substr(0, static_cast<size_t>(len));
      status = kRsDataBufferShort;
    }
    data.assign(image);
    len = static_cast<int32_t>(image.size());
  }
  key.assign(kval);
  c.key = key_number;
  c.last_key.assign(kval);
  c.last_pos = pos;
  c.positioned = c.on_record = true;
  st->Reset();
  WriteBlock(blk, static_cast<size_t>(&c - cursors_.data()) + 1, pos);
  return status;
}

int16_t RecordStoreService::MyBtrCall_GetDirect(int16_t op, std::string& blk, std::string& data,
                                                int32_t& len, std::string& key, int16_t,
                                                int16_t key_number) {
  text_error_sql_.clear();
  Cursor* cp = CursorOf(blk);
  if (!cp) return kRsFileNotOpen;
  Cursor& c = *cp;
  StoreTable& t = *c.table;
  if (data.size() < 4) return kRsDataBufferShort;
  int64_t pos = LoadU32(data.data());
  // Key number -1 keeps the key path; a path is needed to go on from here.
  int path = key_number >= 0 ? key_number : (c.key >= 0 ? c.key : (t.keys.empty() ? -1 : t.keys[0]));
  if (key_number >= 0 && !t.HasKey(key_number)) return kRsInvalidKeyNumber;
  std::string image;
  int16_t st = FetchDirect(c, pos, image);
  if (st != kRsOk) return st;
  if (SplitOp(op).lock) {
    st = TakeLock(c, pos);
    if (st != kRsOk) return st;
  }
  int16_t status = kRsOk;
  NoteSeen(c, pos, image);
  std::string kval = path >= 0 ? KeyValue(t.desc.keys[path], image) : std::string();
  if (len >= 0 && image.size() > static_cast<size_t>(len)) {
    image.resize(static_cast<size_t>(len));
    status = kRsDataBufferShort;
  }
  data = std::move(image);
  len = static_cast<int32_t>(data.size());
  key = kval;
  c.key = path;
  c.last_key = kval;
  c.last_pos = pos;
  c.positioned = c.on_record = path >= 0;
  WriteBlock(blk, static_cast<size_t>(&c - cursors_.data()) + 1, pos);
  return status;
}

int16_t RecordStoreService::MyBtrCall_GetPosition(int16_t, std::string& blk, std::string& data,
                                                  int32_t& len, std::string&, int16_t, int16_t) {
  text_error_sql_.clear();
  Cursor* c = CursorOf(blk);
  if (!c) return kRsFileNotOpen;
  if (!c->on_record) return kRsNoCurrentRecord;
  data.assign(4, '\0');
  StoreU32(data.data(), static_cast<uint32_t>(c->last_pos));
  len = 4;
  return kRsOk;
}

// ---------------------------------------------------------------- writes

void RecordStoreService::RowArgs(const StoreTable& t, std::string_view image,
                                 std::vector<std::string>& keys, std::vector<SqlValue>& fields,
                                 std::vector<SqlArg>& args) {
  keys.clear();
  fields.clear();
  keys.reserve(t.keys.size());
  fields.reserve(t.fields.size());
  // Room for the row and what the callers add (position, scope, lock guard).
  args.reserve(args.size() + 1 + t.keys.size() + t.fields.size() + 6);
  for (int k : t.keys) keys.push_back(KeyValue(t.desc.keys[k], image));
  for (const StoreField* f : t.fields) fields.push_back(FieldValue(f->info, image));
  args.push_back(SqlArg::Blob(image));
  for (const std::string& k : keys) args.push_back(SqlArg::Blob(k));
  for (const SqlValue& v : fields) args.push_back(SqlArg::Of(v));
}

int16_t RecordStoreService::InsertOne(Cursor& c, std::string_view image, int key_number,
                                      std::string& key_out, int64_t& pos_out) {
  StoreTable& t = *c.table;
  const bool returning = *conn_->InsertReturning() != '\0';
  SqlStatement* st = Statement(t.insert, [&] { return InsertSql(t, conn_->InsertReturning()); }, true);
  if (!st) return DbFail(SqlCode::kError);
  std::vector<std::string> keys;
  std::vector<SqlValue> fields;
  std::vector<SqlArg> args;
  ScopeArgs(c, args);
  RowArgs(t, image, keys, fields, args);
  ++write_serial_;
  SqlCode code = st->Execute(args);
  bool row = code == SqlCode::kOk && (returning ? st->Next() : st->Changes() == 1);
  int64_t pos = !row ? 0 : returning ? st->Int(0) : conn_->LastInsertPos();
  st->Reset();
  if (code != SqlCode::kOk) return DbFail(code);
  if (!row) return Fail(kRsIoError, "insert returned no position");
  int path = t.HasKey(key_number) ? key_number : (t.keys.empty() ? -1 : t.keys[0]);
  std::string kval = path >= 0 ? KeyValue(t.desc.keys[path], image) : std::string();
  c.key = path;
  c.last_key = kval;
  c.last_pos = pos;
  c.positioned = c.on_record = path >= 0;
  key_out = kval;
  pos_out = pos;
  return kRsOk;
}

int16_t RecordStoreService::MyBtrCall_Insert(int16_t, std::string& blk, std::string& data,
                                             int32_t& len, std::string& key, int16_t,
                                             int16_t key_number) {
  text_error_sql_.clear();
  Cursor* c = CursorOf(blk);
  if (!c) return kRsFileNotOpen;
  if (c->read_only) return kRsAccessDenied;
  if (len <= 0) return kRsDataBufferShort;
  std::string image = data.substr(0, static_cast<size_t>(len));
  image.resize(static_cast<size_t>(len), '\0');
  int64_t pos = 0;
  int16_t st = InsertOne(*c, image, key_number, key, pos);
  if (st == kRsOk) WriteBlock(blk, static_cast<size_t>(c - cursors_.data()) + 1, pos);
  return st;
}

int16_t RecordStoreService::MyBtrCall_Update(int16_t, std::string& blk, std::string& data,
                                             int32_t& len, std::string& key, int16_t,
                                             int16_t key_number) {
  text_error_sql_.clear();
  Cursor* cp = CursorOf(blk);
  if (!cp) return kRsFileNotOpen;
  Cursor& c = *cp;
  StoreTable& t = *c.table;
  if (c.read_only) return kRsAccessDenied;
  if (!c.on_record) return kRsNoCurrentRecord;
  if (len <= 0) return kRsDataBufferShort;
  RecordLocker& locker = conn_->Locker();
  if (!locker.GuardsWrites() && locker.HeldByOther(t.file, c.last_pos)) return kRsRecordLocked;
  std::string image = data.substr(0, static_cast<size_t>(len));
  image.resize(static_cast<size_t>(len), '\0');
  if (!UnchangedSinceSeen(c, image)) {
    SqlStatement* st = Statement(t.update, [&] { return UpdateSql(t) + locker.WriteGuardSql(); }, true);
    if (!st) return DbFail(SqlCode::kError);
    std::vector<std::string> keys;
    std::vector<SqlValue> fields;
    std::vector<SqlArg> args;
    RowArgs(t, image, keys, fields, args);
    args.push_back(SqlArg::Int(c.last_pos));
    ScopeArgs(c, args);
    locker.WriteGuardArgs(t.file, c.last_pos, args);
    SqlCode code = st->Execute(args);
    int64_t changed = code == SqlCode::kOk ? st->Changes() : 0;
    st->Reset();
    ++write_serial_;
    if (code != SqlCode::kOk) return DbFail(code);
    if (changed == 0) return WriteFoundNoRecord(t, c.last_pos);
    NoteSeen(c, c.last_pos, image);
  }
  int path = t.HasKey(key_number) ? key_number : c.key;
  if (path >= 0) {
    c.key = path;
    c.last_key = KeyValue(t.desc.keys[path], image);
    key = c.last_key;
  }
  WriteBlock(blk, static_cast<size_t>(&c - cursors_.data()) + 1, c.last_pos);
  return kRsOk;
}

int16_t RecordStoreService::MyBtrCall_Delete(int16_t, std::string& blk, std::string&, int32_t&,
                                             std::string&, int16_t, int16_t) {
  text_error_sql_.clear();
  Cursor* cp = CursorOf(blk);
  if (!cp) return kRsFileNotOpen;
  Cursor& c = *cp;
  StoreTable& t = *c.table;
  if (c.read_only) return kRsAccessDenied;
  if (!c.on_record) return kRsNoCurrentRecord;
  RecordLocker& locker = conn_->Locker();
  if (!locker.GuardsWrites() && locker.HeldByOther(t.file, c.last_pos)) return kRsRecordLocked;
  SqlStatement* st = Statement(t.remove, [&] { return DeleteSql(t) + locker.WriteGuardSql(); }, true);
  if (!st) return DbFail(SqlCode::kError);
  std::vector<SqlArg> args{SqlArg::Int(c.last_pos)};
  ScopeArgs(c, args);
  locker.WriteGuardArgs(t.file, c.last_pos, args);
  ++write_serial_;
  SqlCode code = st->Execute(args);
  int64_t changed = code == SqlCode::kOk ? st->Changes() : 0;
  st->Reset();
  if (code != SqlCode::kOk) return DbFail(code);
  if (changed == 0) return WriteFoundNoRecord(t, c.last_pos);
  ReleaseLock(c, c.last_pos);
  c.on_record = false;  // next / previous go on from where it stood
  return kRsOk;
}

int16_t RecordStoreService::MyBtrCall_InsertExt(int16_t, std::string& blk, std::string& data,
                                                int32_t& len, std::string& key, int16_t,
                                                int16_t key_number) {
  text_error_sql_.clear();
  Cursor* c = CursorOf(blk);
  if (!c) return kRsFileNotOpen;
  if (c->read_only) return kRsAccessDenied;
  size_t size = std::min(data.size(), static_cast<size_t>(std::max(len, 0)));
  if (size < 2) return kRsDataBufferShort;
  int count = static_cast<uint16_t>(LoadI16(data.data()));
  std::string out(2, '\0');
  size_t at = 2;
  int done = 0;
  int16_t status = kRsOk;
  int64_t pos = 0;
  for (; done < count; ++done) {
    if (at + 2 > size) { status = kRsDataBufferShort; break; }
    size_t n = static_cast<uint16_t>(LoadI16(data.data() + at));
    if (n == 0 || at + 2 + n > size) { status = kRsDataBufferShort; break; }
    status = InsertOne(*c, std::string_view(data).substr(at + 2, n), key_number, key, pos);
    if (status != kRsOk) break;
    out.append(4, '\0');
    StoreU32(out.data() + out.size() - 4, static_cast<uint32_t>(pos));
    at += 2 + n;
  }
  StoreI16(out.data(), static_cast<int16_t>(done));
  data = out;
  len = static_cast<int32_t>(out.size());
  if (done > 0) WriteBlock(blk, static_cast<size_t>(c - cursors_.data()) + 1, pos);
  return status;
}

int16_t RecordStoreService::MyBtrCall_GetNextExt(int16_t, std::string& blk, std::string&, int32_t&,
                                                 std::string&, int16_t, int16_t) {
  text_error_sql_.clear();
  if (!CursorOf(blk)) return kRsFileNotOpen;
  return Fail(kRsInvalidOperation, "Get Next Extended non è gestita dall'archivio");
}

// An update or delete that changed no row: the record is locked by another
// holder (a write guard of the locker left it alone), or another user
// deleted it.
int16_t RecordStoreService::WriteFoundNoRecord(const StoreTable& t, int64_t pos) {
  RecordLocker& locker = conn_->Locker();
  if (locker.GuardsWrites() && locker.HeldByOther(t.file, pos)) return kRsRecordLocked;
  return Fail(kRsConflict, "Il record è stato cancellato da un altro utente");
}

// ---------------------------------------------------------------- locks

int16_t RecordStoreService::TakeLock(Cursor& c, int64_t pos) {
  if (std::find(c.locks.begin(), c.locks.end(), pos) != c.locks.end()) return kRsOk;
  int& n = lock_counts_[{c.table->file, pos}];
  if (n == 0) {
    std::string error;
    int16_t st = conn_->Locker().Lock(c.table->file, pos, error);
    if (st != kRsOk) {
      lock_counts_.erase({c.table->file, pos});
      if (!error.empty()) text_error_sql_ = Utf8ToCp1252(error);
      return st;
    }
  }
  ++n;
  c.locks.push_back(pos);
  return kRsOk;
}

// The lock a locking read asked for on the record at `pos`: `taken`, or
// refused because another holder has it.  The server counts a session's
// locks, so one this store held already is given back at once: a single
// Unlock must still free the record.
int16_t RecordStoreService::AdoptReadLock(Cursor& c, int64_t pos, bool taken) {
  if (lock_counts_.count({c.table->file, pos})) {
    if (taken) conn_->Locker().Unlock(c.table->file, pos);
    return TakeLock(c, pos);  // counted here only: no call to the locker
  }
  if (!taken) return kRsRecordLocked;
  lock_counts_[{c.table->file, pos}] = 1;
  c.locks.push_back(pos);
  return kRsOk;
}

void RecordStoreService::ReleaseLock(Cursor& c, int64_t pos) {
  auto it = std::find(c.locks.begin(), c.locks.end(), pos);
  if (it == c.locks.end()) return;
  c.locks.erase(it);
  auto n = lock_counts_.find({c.table->file, pos});
  if (n != lock_counts_.end() && --n->second <= 0) {
    lock_counts_.erase(n);
    if (conn_) conn_->Locker().Unlock(c.table->file, pos);
  }
}

void RecordStoreService::ReleaseAll(Cursor& c) {
  while (!c.locks.empty()) ReleaseLock(c, c.locks.back());
}

int16_t RecordStoreService::MyBtrCall_Unlock(int16_t, std::string& blk, std::string&, int32_t&,
                                             std::string&, int16_t, int16_t key_number) {
  text_error_sql_.clear();
  Cursor* c = CursorOf(blk);
  if (!c) return kRsFileNotOpen;
  if (key_number == -2) ReleaseAll(*c);
  else if (c->positioned) ReleaseLock(*c, c->last_pos);
  return kRsOk;
}

// ---------------------------------------------------------------- transactions

int16_t RecordStoreService::MyBtrCall_BeginTransaction(int16_t, std::string&, std::string&, int32_t&,
                                                       std::string&, int16_t, int16_t) {
  text_error_sql_.clear();
  if (!conn_) return Fail(kRsStoreInactive, "Archivio non inizializzato");
  if (conn_->InTransaction()) return kRsTransactionActive;
  ++transaction_serial_;
  SqlCode c = conn_->Begin();
  return c == SqlCode::kOk ? kRsOk : DbFail(c);
}

int16_t RecordStoreService::MyBtrCall_EndTransaction(int16_t, std::string&, std::string&, int32_t&,
                                                     std::string&, int16_t, int16_t) {
  text_error_sql_.clear();
  if (!conn_) return Fail(kRsStoreInactive, "Archivio non inizializzato");
  if (!conn_->InTransaction()) return kRsNoTransaction;
  SqlCode c = conn_->Commit();
  if (c != SqlCode::kOk) {
    int16_t st = DbFail(c);
    conn_->Rollback();
    RestoreSchemaAfterRollback();
    return st;
  }
  schema_changed_in_tx_ = false;
  return kRsOk;
}

int16_t RecordStoreService::MyBtrCall_AbortTransaction(int16_t, std::string&, std::string&, int32_t&,
                                                       std::string&, int16_t, int16_t) {
  text_error_sql_.clear();
  if (!conn_) return Fail(kRsStoreInactive, "Archivio non inizializzato");
  if (!conn_->InTransaction()) return kRsNoTransaction;
  SqlCode c = conn_->Rollback();
  int16_t st = c == SqlCode::kOk ? kRsOk : DbFail(c);
  RestoreSchemaAfterRollback();
  return st;
}

int16_t RecordStoreService::HoldNumbering(const std::string& blk) {
  text_error_sql_.clear();
  Cursor* c = CursorOf(blk);
  if (!c) return kRsFileNotOpen;
  if (!conn_->InTransaction()) return kRsNoTransaction;
  const SqlCode code = conn_->LockNumbering(c->table->file);
  return code == SqlCode::kOk ? kRsOk : DbFail(code);
}

// ---------------------------------------------------------------- dispatch

int16_t RecordStoreService::Dispatch(int16_t op, std::string& blk, std::string& data, int32_t& len,
                                     std::string& key, int16_t key_len, int16_t key_number) {
  using Method = int16_t (RecordStoreService::*)(int16_t, std::string&, std::string&, int32_t&,
                                                 std::string&, int16_t, int16_t);
  Method m = nullptr;
  switch (op) {
    case kOpClose: m = &RecordStoreService::MyBtrCall_Close; break;
    case kOpInsert: m = &RecordStoreService::MyBtrCall_Insert; break;
    case kOpUpdate: m = &RecordStoreService::MyBtrCall_Update; break;
    case kOpDelete: m = &RecordStoreService::MyBtrCall_Delete; break;
    case kOpGetEqual: case kOpGetEqual + kOpKeyOnly: case kOpGetEqual + kLockBias: m = &RecordStoreService::MyBtrCall_GetEqual; break;
    case kOpGetNext: case kOpGetNext + kOpKeyOnly: m = &RecordStoreService::MyBtrCall_GetNext; break;
    case kOpGetPrevious: case kOpGetPrevious + kOpKeyOnly: m = &RecordStoreService::MyBtrCall_GetPrevious; break;
    case kOpGetGreater: case kOpGetGreater + kOpKeyOnly: m = &RecordStoreService::MyBtrCall_GetGreater; break;
    case kOpGetGreaterOrEqual: case kOpKeyOnly: case kOpGetGreaterOrEqual + kOpKeyOnly: case kOpGetGreaterOrEqual + kLockBias: m = &RecordStoreService::MyBtrCall_GetGreaterOrEqual; break;
    case kOpGetLessThan: case kOpGetLessThan + kOpKeyOnly: m = &RecordStoreService::MyBtrCall_GetLessThan; break;
    case kOpGetLessOrEqual: case kOpGetLessOrEqual + kOpKeyOnly: m = &RecordStoreService::MyBtrCall_GetLessOrEqual; break;
    case kOpGetFirst: case kOpGetFirst + kOpKeyOnly: m = &RecordStoreService::MyBtrCall_GetFirst; break;
    case kOpGetLast: case kOpGetLast + kOpKeyOnly: m = &RecordStoreService::MyBtrCall_GetLast; break;
    case kOpBeginTransaction: m = &RecordStoreService::MyBtrCall_BeginTransaction; break;
    case kOpEndTransaction: m = &RecordStoreService::MyBtrCall_EndTransaction; break;
    case kOpAbortTransaction: m = &RecordStoreService::MyBtrCall_AbortTransaction; break;
    case kOpGetPosition: m = &RecordStoreService::MyBtrCall_GetPosition; break;
    case kOpGetDirect: case kOpGetDirect + kLockBias: m = &RecordStoreService::MyBtrCall_GetDirect; break;
    case kOpUnlock: m = &RecordStoreService::MyBtrCall_Unlock; break;
    case kOpGetNextExtended: case kOpGetNextExtended + kOpKeyOnly: m = &RecordStoreService::MyBtrCall_GetNextExt; break;
    case kOpInsertExtended: m = &RecordStoreService::MyBtrCall_InsertExt; break;
    default: return 0;
  }
  return (this->*m)(op, blk, data, len, key, key_len, key_number);
}

// ---------------------------------------------------------------- temporary files

void RecordStoreService::DeleteFromTabTmp(bool all_of_user) {
  text_error_sql_.clear();
  if (!conn_) return;
  for (int file = 1; file <= 999; ++file) {
    const StoreFile* f = dict_.File(file);
    if (!f || f->kind != "TMP") continue;
    std::string owner = TmpOwner(*f, sys_user_number_, ProcessIdValue());
    if (owner.empty()) continue;  // shared by everyone: never emptied by one user
    bool per_user = owner.find('_') == std::string::npos;
    if (per_user && !all_of_user) continue;
    if (!conn_->TableExists(TableNameOf(file))) continue;
    SqlStatement* st = conn_->Prepare("DELETE FROM " + conn_->TableName(TableNameOf(file)) + " WHERE " +
                                          QuoteIdentifier(kColOwner) + " = ?", true);
    if (!st) {
      text_error_sql_ = Utf8ToCp1252(conn_->LastError());
      continue;
    }
    SqlArg a = SqlArg::Text(owner);
    ++write_serial_;
    if (st->Execute({&a, 1}) != SqlCode::kOk) text_error_sql_ = Utf8ToCp1252(conn_->LastError());
    st->Reset();
  }
}

// ---------------------------------------------------------------- field codes

bool RecordStoreService::LoadCodCampiAlternativo(const std::string& path, const std::string& name) {
  text_error_sql_.clear();
  std::string file = path;
  std::string up = Upper(path);
  if (up.size() < 4 || up.compare(up.size() - 4, 4, ".XML") != 0 || IsDirectory(path)) {
    if (!file.empty() && file.back() != '\\') file += '\\';
    file += name;
    if (Upper(name).find(".XML") == std::string::npos) file += ".XML";
  }
  std::string error;
  if (!dict_.LoadFields(file, error)) {
    text_error_sql_ = Utf8ToCp1252(error);
    return false;
  }
  // Tables already open get their columns now; the field pointers they held
  // belonged to the replaced dictionary.
  bool ok = true;
  for (auto& [n, t] : tables_) {
    StoreTable* tp = t.get();
    if (WithSchemaTransaction([&]() { return SyncFieldColumns(*tp); }) != kRsOk) {
      ok = false;
      tp->fields.clear();
      tp->ForgetStatements();
    }
  }
  return ok;
}

bool RecordStoreService::ReadInfoCampoByProgrApplicativo(FieldInfo& info, const std::string& table_dot,
                                                         const std::string& start) {
  const StoreField* f = dict_.FieldByStart(std::atoi(table_dot.c_str()), std::atoi(start.c_str()));
  if (f) info = f->info;
  return f != nullptr;
}

bool RecordStoreService::ReadInfoCampoApplicativo(FieldInfo& info, const std::string& code) {
  const StoreField* f = dict_.FieldByCode(code);
  if (f) info = f->info;
  return f != nullptr;
}

// ---------------------------------------------------------------- statements

std::string RecordStoreService::GetTabCompleteName(int16_t table) {
  int file = dict_.FileOfTable(table);
  if (!conn_ || file == 0) return "";
  return conn_->TableName(TableNameOf(file));
}

std::unique_ptr<SqlBuilder> RecordStoreService::SQLHelper_GetObject(int16_t main_table, bool distinct,
                                                                    int32_t top,
                                                                    const SelectColumns* columns) {
  sql_helper_last_error_.clear();
  int file = dict_.FileOfTable(main_table);
  const StoreFile* f = file ? dict_.File(file) : nullptr;
  if (!conn_ || !f) {
    sql_helper_last_error_ = "Tabella " + std::to_string(main_table) + " senza file nell'archivio";
    return nullptr;
  }
  std::vector<std::string> names = ScopeColumns(*f);
  if (f->prefix_tab == "F24") names.push_back(kColStorico);
  for (const StoreField* fld : dict_.FieldsOfFile(file)) names.push_back(fld->info.NomeCampo);
  auto b = std::make_unique<SqlBuilder>(main_table, conn_->TableName(TableNameOf(file)),
                                        std::move(names), distinct, top, columns);
  if (b->Poisoned()) sql_helper_last_error_ = b->LastError();
  return b;
}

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

// Only the builder's own statement runs, with its own values.
bool RecordStoreService::CheckBuilder(int16_t table, const std::string& statement, SqlBuilder& builder,
                                      bool want_delete, StoreTable** t) {
  sql_helper_last_error_.clear();
  if (!conn_) {
    sql_helper_last_error_ = "Archivio non inizializzato";
    return false;
  }
  if (builder.Poisoned()) {
    sql_helper_last_error_ = builder.LastError();
    return false;
  }
  if (builder.Delete() != want_delete || builder.Count() == want_delete ||
      builder.TableName() != GetTabCompleteName(table)) {
    sql_helper_last_error_ = "Istruzione non adatta alla tabella " + std::to_string(table);
    return false;
  }
  std::string own = builder.CreateSQL();
  if (own.empty() || own != statement) {
    sql_helper_last_error_ = "Istruzione SQL non prodotta dal costruttore di questa tabella";
    return false;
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
  if (!CheckBuilder(table, statement, builder, true, &t)) return false;
  SqlStatement* st = conn_->Prepare(statement, true);
  if (!st) {
    sql_helper_last_error_ = conn_->LastError();
    return false;
  }
  std::vector<SqlArg> args;
  for (const SqlValue& v : builder.BoundValues()) args.push_back(SqlArg::Of(v));
  ++write_serial_;
  SqlCode c = st->Execute(args);
  st->Reset();
  if (c != SqlCode::kOk) sql_helper_last_error_ = conn_->LastError();
  return c == SqlCode::kOk;
}

int64_t RecordStoreService::SQLHelper_GetCountResult(int16_t table, const std::string& statement,
                                                     SqlBuilder& builder) {
  StoreTable* t = nullptr;
  if (!CheckBuilder(table, statement, builder, false, &t)) return -1;
  SqlStatement* st = conn_->Prepare(statement, false);
  if (!st) {
    sql_helper_last_error_ = conn_->LastError();
    return -1;
  }
  std::vector<SqlArg> args;
  for (const SqlValue& v : builder.BoundValues()) args.push_back(SqlArg::Of(v));
  int64_t n = -1;
  SqlCode c = st->Execute(args);
  if (c == SqlCode::kOk && st->Next()) n = st->Int(0);
  st->Reset();
  if (c != SqlCode::kOk) sql_helper_last_error_ = conn_->LastError();
  return n;
}

}  // namespace

std::unique_ptr<RecordStore> CreateRecordStore() { return std::make_unique<RecordStoreService>(); }

}  // namespace qorvan::platform
