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
#include "platform/recordstore/record_store_service.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <utility>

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

namespace qorvan::platform::store_service {
namespace {

// These four bytes open every position block this service writes; CursorOf rejects any block that
// does not start with them.
constexpr char kBlockTag[4] = {'Q', 'V', 'R', 'S'};

// Every character other than ASCII letters, digits, '_', '-' and '.' becomes '_'. Example: "Ab
// c/1" becomes "Ab_c_1". An empty name becomes "qxstudio", and a leading dot is replaced.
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

// ASCII letters are lower-cased and every other character outside [a-z0-9_] becomes '_', as
// PgTarget::schema requires. Example: "Main-DB" becomes "main_db".
std::string SanitizedSchema(const std::string& name) {
  std::string out;
  for (char c : name) {
    char l = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    bool ok = (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') || l == '_';
    out += ok ? l : '_';
  }
  if (out.empty()) out = "qxstudio";
  if (out.rfind("pg_", 0) == 0) out = "qv_" + out;  // pg_ names are the server's own
  // The cut to 63 characters follows PostgreSQL's identifier length limit. It is applied after the
  // "qv_" prefix, so the prefix is kept and the tail is lost.
  return out.substr(0, 63);
}

}  // namespace

// ---------------------------------------------------------------- start, end

int16_t RecordStoreService::Initialize(const std::string& root, const std::string& cer_code,
                                       const std::string& procedure_code) {
  // Earlier state is disposed and the dictionary reset before anything is loaded.
  Dispose();
  text_error_sql_.clear();
  dict_ = StoreDictionary();
  std::string error;
  if (!dict_.Load(path_programma_, cer_code, error)) return Fail(kRsFileNotFound, error);
  // The procedure's dictionary is loaded on top of the base one only when it is non-empty and
  // differs, ignoring case, from cer_code.
  if (Upper(procedure_code) != Upper(cer_code) && !procedure_code.empty() &&
      !dict_.Load(path_programma_, procedure_code, error))
    return Fail(kRsFileNotFound, error);

  std::string base = root;
  // A trailing backslash is dropped so each joined path gets exactly one separator.
  if (!base.empty() && base.back() == '\\') base.pop_back();
  std::string ini;
  ReadWholeFile(base + "\\ServerConfig.ini", ini);  // absent: embedded database
  ServerSettings settings = ParseServerConfig(ini);

  if (settings.dialect == SqlDialect::kSqlite) {
    // The database path is built in backslash form for messages and labels; HostPath gives the
    // path the host file system uses.
    std::string path = base + "\\" + SanitizedFileName(partial_name_db_) + ".db";
    std::string host = HostPath(path);
    // With never_create_ set, a missing database is a failure and no folders are created.
    if (never_create_ && !PathExists(path))
      return Fail(kRsFileNotFound, "Il database " + path + " non esiste");
    size_t slash = host.rfind('/');
    if (slash != std::string::npos && !never_create_) MakeHostDirs(host.substr(0, slash));
    db_label_ = path;
    sqlite_ = true;
    // The embedded database keeps its log index in shared memory and its
    // record locks as byte-range locks, neither of which holds between
    // hosts: on a network share every workstation would see it whole and
    // corrupt it without a word.
    const std::string network = NetworkFileSystemOf(host);
    // The network check runs before the database is opened, so nothing is created on the share.
    if (!network.empty())
      return Fail(kRsStoreInactive, "L'archivio " + path + " è su un file system di rete (" + network +
                                        "), dove il database incorporato non regge più postazioni: per archivi "
                                        "condivisi fra più computer usare un server PostgreSQL "
                                        "(qorvan-admin install --postgres)");
    conn_ = OpenSqliteStore(host, error, !never_create_);
    if (!conn_) return Fail(kRsStoreInactive, "Il file " + path + " non è un database utilizzabile: " + error);
  } else if (settings.dialect == SqlDialect::kPostgreSql) {
    PgTarget t;
    SplitServerPort(settings.machine_name, 5432, t.host, t.port);
    // A Database key in the server section overrides the default; a missing or empty key gives
    // "QXSTUDIO-" followed by the studio code.
    if (!IniTextLookup(ini, settings.section, "Database", t.database) || t.database.empty())
      t.database = "QXSTUDIO-" + settings.codice_studio;
    if (!settings.integrated_auth) {
      t.user = settings.user;
      t.password = LoginPassword(settings, t.host, t.port, t.database);
    }
    t.schema = SanitizedSchema(partial_name_db_);
    t.create_schema = !never_create_;
    sqlite_ = false;
    // db_label_ prefixes later error messages; it holds no user or password.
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
    // The error text is kept across Dispose, so the caller can still read why the start failed.
    std::string keep = text_error_sql_;
    Dispose();
    text_error_sql_ = keep;
  }
  return st;
}

// ---------------------------------------------------------------- open, close

Cursor* RecordStoreService::CursorOf(const std::string& blk) {
  // A block must be at least 12 bytes long, carry the tag and hold this instance's stamp.
  // Otherwise it belongs to nothing here, and callers answer kRsFileNotOpen.
  if (blk.size() < 12 || std::memcmp(blk.data(), kBlockTag, 4) != 0) return nullptr;
  if (LoadU32(blk.data() + 8) != stamp_) return nullptr;
  uint32_t id = LoadU32(blk.data() + 4);
  // Cursor numbers are 1-based, so 0 never matches; a closed slot also yields null.
  if (id == 0 || id > cursors_.size() || !cursors_[id - 1].used) return nullptr;
  return &cursors_[id - 1];
}

// Block layout: bytes 0 to 3 hold the tag, 4 to 7 the 1-based cursor number, 8 to 11 the stamp,
// and the last four bytes the position. The rest stays blank.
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
  // created reports whether this call made the table, so an existing table answers kRsFileExists.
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
  // Resetting the slot drops everything left behind by its previous user.
  c = Cursor();
  c.used = true;
  c.table = t;
  // Open mode -2 makes the cursor read-only: insert, update and delete then answer
  // kRsAccessDenied.
  c.read_only = open_mode == -2;
  // These values feed ScopeArgs. A scoped table binds the archive number, and a table with more
  // than one scope column also binds the owner.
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
  // Locks are released before the slot is cleared, because ReleaseLock needs the cursor's table
  // and lock list. The blanked block no longer matches any cursor.
  ReleaseAll(*c);
  *c = Cursor();
  blk.assign(kPosBlockSize, ' ');
  return kRsOk;
}

// ---------------------------------------------------------------- reads

void RecordStoreService::ScopeArgs(const Cursor& c, std::vector<SqlArg>& args) const {
  // Scope arguments always follow this order, archive first and then owner, to match the scope
  // placeholders.
  if (!c.table->scope.empty()) args.push_back(SqlArg::Text(c.arc));
  if (c.table->scope.size() > 1) args.push_back(SqlArg::Text(c.owner));
}

void RecordStoreService::NoteSeen(Cursor& c, int64_t pos, std::string_view image) {
  Cursor::Seen& seen = c.seen;
  // A snapshot is kept only inside a transaction that shuts out other writers. Otherwise it is
  // marked invalid and Update always writes.
  seen.valid = conn_->TransactionExcludesWriters() && conn_->InTransaction();
  if (!seen.valid) return;
  // Both serials are stored, so a new transaction or any write noted since the read makes the
  // snapshot stale.
  seen.transaction = transaction_serial_;
  seen.writes = write_serial_;
  seen.pos = pos;
  seen.image.assign(image);
}

bool RecordStoreService::UnchangedSinceSeen(const Cursor& c, std::string_view image) const {
  const Cursor::Seen& seen = c.seen;
  // Update may skip the write only when all of these hold: the same transaction, no write since
  // the read, the same record as the cursor's current one, and identical bytes.
  return seen.valid && conn_->InTransaction() && seen.transaction == transaction_serial_ &&
         seen.writes == write_serial_ && seen.pos == c.last_pos && seen.image == image;
}

SqlStatement* RecordStoreService::DirectStatement(StoreTable& t) {
  return Statement(t.direct, [&] { return DirectSql(t); }, false);
}

int16_t RecordStoreService::FetchDirect(Cursor& c, int64_t pos, std::string& image) {
  // The row is bound by position and then by scope; column 1 is the record image. The statement is
  // reset on every path before returning.
  SqlStatement* st = DirectStatement(*c.table);
  if (!st) return DbFail(SqlCode::kError);
  std::vector<SqlArg> args{SqlArg::Int(pos)};
  ScopeArgs(c, args);
  SqlCode code = st->Execute(args);
  bool found = code == SqlCode::kOk && st->Next();
  if (found) image.assign(st->Bytes(1));
  st->Reset();
  if (code != SqlCode::kOk) return DbFail(code);
  // A statement that ran but found no row means the position does not exist here.
  return found ? kRsOk : kRsInvalidPosition;
}

SqlStatement* RecordStoreService::ReadStatement(StoreTable& t, ReadKind kind, int16_t key_number, bool key_only,
                                                bool lock_in_read) {
  // Four variants are kept per read kind. Example: kind 2, key-only and locking gives slot 2*4+1+2
  // = 11.
  const int slot = static_cast<int>(kind) * 4 + (key_only ? 1 : 0) + (lock_in_read ? 2 : 0);
  return Statement(t.reads[key_number][slot], [&] {
    const std::string sql = ReadSql(t, key_number, kind, key_only);
    // The locking variant wraps the plain read's SQL, so the lock is taken in the same round trip.
    return lock_in_read ? conn_->Locker().LockingReadSql(sql) : sql;
  }, false);
}

void RecordStoreService::SearchArgs(const Cursor& c, bool lock_in_read, const std::string& search,
                                    std::vector<SqlArg>& args) const {
  // Locking arguments come first, then scope, then the search value, following the placeholders of
  // LockingReadSql and ReadSql.
  if (lock_in_read) conn_->Locker().LockingReadArgs(c.table->file, args);
  ScopeArgs(c, args);
  args.push_back(SqlArg::Blob(search));
}

void RecordStoreService::ReadAhead(int16_t op, const std::string& blk, const std::string& data,
                                   const std::string& key, int16_t key_number) {
  // Read-ahead works only inside a transaction; outside one it does nothing.
  if (!conn_ || !conn_->InTransaction()) return;
  Cursor* cp = CursorOf(blk);
  if (!cp) return;
  Cursor& c = *cp;
  StoreTable& t = *c.table;
  const OpCode oc = SplitOp(op);
  // A bare kOpKeyOnly counts as get-greater-or-equal, as in Dispatch. Otherwise the remainder by
  // 100, less the key-only offset, gives the base operation.
  const int base = op == kOpKeyOnly ? kOpGetGreaterOrEqual : (op % 100) - (oc.key_only ? kOpKeyOnly : 0);
  if (base == kOpGetDirect) {
    // A locking read by position takes its lock apart from the read.
    if (oc.lock || data.size() < 4) return;
    SqlStatement* st = DirectStatement(t);
    if (!st) return;
    // The position comes from the first four bytes of data, where GetDirect reads it.
    std::vector<SqlArg> args{SqlArg::Int(LoadU32(data.data()))};
    ScopeArgs(c, args);
    conn_->ReadAhead(st, args, t.file, false);
    return;
  }
  ReadKind kind;
  switch (base) {
    case kOpGetEqual: kind = ReadKind::kEqual; break;
    case kOpGetGreater: kind = ReadKind::kGreater; break;
    case kOpGetGreaterOrEqual: kind = ReadKind::kGreaterOrEqual; break;
    case kOpGetLessThan: kind = ReadKind::kLess; break;
    case kOpGetLessOrEqual: kind = ReadKind::kLessOrEqual; break;
    default: return;  // first / last / next / previous: not read ahead
  }
  if (!t.HasKey(key_number)) return;
  const bool lock_in_read = oc.lock && conn_->Locker().LocksInReads();
  // A lock the locker cannot take inside a read is not read ahead; the real read takes it
  // separately.
  if (oc.lock && !lock_in_read) return;
  SqlStatement* st = ReadStatement(t, kind, key_number, oc.key_only, lock_in_read);
  if (!st) return;
  // The search value and arguments are built exactly as Read builds them, so the answer read ahead
  // fits the later call.
  const std::string search = SearchKey(t.desc.keys[key_number], key);
  std::vector<SqlArg> args;
  SearchArgs(c, lock_in_read, search, args);
  conn_->ReadAhead(st, args, t.file, lock_in_read);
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
  // When the locker can lock inside the read, the lock costs no extra round trip. Otherwise
  // TakeLock runs after the row is found.
  const bool lock_in_read = oc.lock && locker.LocksInReads();

  std::vector<SqlArg> args;
  std::string search, last_key;
  switch (kind) {
    case ReadKind::kFirst:
    case ReadKind::kLast:
      if (lock_in_read) locker.LockingReadArgs(t.file, args);
      ScopeArgs(c, args);
      break;
    case ReadKind::kNext:
    case ReadKind::kPrevious:
      // positioned stays true after a delete, so next and previous carry on from where the deleted
      // record stood.
      if (!c.positioned) return kRsNoCurrentRecord;
      if (lock_in_read) locker.LockingReadArgs(t.file, args);
      ScopeArgs(c, args);
      last_key = c.last_key;
      // The stored key value belongs to the path c.key. On another path the current record is
      // fetched by position to compute its key there; if it has gone, the answer is
      // kRsNoCurrentRecord.
      if (c.key != key_number) {
        // Another key path than the current record's: take its value there.
        std::string image;
        int16_t st = FetchDirect(c, c.last_pos, image);
        if (st != kRsOk) return st == kRsInvalidPosition ? kRsNoCurrentRecord : st;
        last_key = KeyValue(k, image);
      }
      // The order of key, position, scope and key again must follow the placeholders that ReadSql
      // writes for next and previous.
      args.push_back(SqlArg::Blob(last_key));
      args.push_back(SqlArg::Int(c.last_pos));
      ScopeArgs(c, args);
      args.push_back(SqlArg::Blob(last_key));
      break;
    default:
      search = SearchKey(k, key);
      SearchArgs(c, lock_in_read, search, args);
  }
  SqlStatement* st = ReadStatement(t, kind, key_number, oc.key_only, lock_in_read);
  if (!st) return DbFail(SqlCode::kError);
  SqlCode code = st->Execute(args);
  if (code != SqlCode::kOk) {
    st->Reset();
    return DbFail(code);
  }
  if (!st->Next()) {
    st->Reset();
    // Only get-equal reports a missing key; every other kind reports end of file.
    return kind == ReadKind::kEqual ? kRsKeyNotFound : kRsEndOfFile;
  }
  // Column 0 is the position and column 1 the key value; the image is column 2 unless the read is
  // key-only, and a locking read's flag comes right after.
  int64_t pos = st->Int(0);
  std::string_view kval = st->Bytes(1);
  int16_t status = kRsOk;
  if (oc.lock) {
    status = lock_in_read ? AdoptReadLock(c, pos, st->Int(oc.key_only ? 2 : 3) != 0) : TakeLock(c, pos);
    // When the lock fails, the cursor, data and key are left as they were.
    if (status != kRsOk) {
      st->Reset();
      return status;
    }
  }
  if (!oc.key_only) {
    std::string_view image = st->Bytes(2);
    NoteSeen(c, pos, image);
    // A non-negative len is the buffer size. A longer image is cut, with status
    // kRsDataBufferShort, but the cursor still moves to the record; a negative len sets no limit.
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
  // The cursor number is recovered from the cursor's place in cursors_.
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
  // data must carry the 4-byte position to read.
  if (data.size() < 4) return kRsDataBufferShort;
  int64_t pos = LoadU32(data.data());
  // Key number -1 keeps the key path; a path is needed to go on from here.
  int path = key_number >= 0 ? key_number : (c.key >= 0 ? c.key : (t.keys.empty() ? -1 : t.keys[0]));
  // The path falls back to the cursor's path, then to the table's first key. An explicit key
  // number is still checked against the table.
  if (key_number >= 0 && !t.HasKey(key_number)) return kRsInvalidKeyNumber;
  std::string image;
  int16_t st = FetchDirect(c, pos, image);
  if (st != kRsOk) return st;
  // The lock is taken after the fetch; if it is refused, the cursor does not move.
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
  // With no key path at all, the cursor is not positioned, so next and previous then answer
  // kRsNoCurrentRecord.
  c.positioned = c.on_record = path >= 0;
  WriteBlock(blk, static_cast<size_t>(&c - cursors_.data()) + 1, pos);
  return status;
}

int16_t RecordStoreService::MyBtrCall_GetPosition(int16_t, std::string& blk, std::string& data,
                                                  int32_t& len, std::string&, int16_t, int16_t) {
  text_error_sql_.clear();
  Cursor* c = CursorOf(blk);
  if (!c) return kRsFileNotOpen;
  // After a delete on_record is false, so there is no position to report.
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
  // Arguments go image first, then each key value in t.keys order, then each field in t.fields
  // order, as the insert and update SQL expects.
  args.push_back(SqlArg::Blob(image));
  for (const std::string& k : keys) args.push_back(SqlArg::Blob(k));
  for (const SqlValue& v : fields) args.push_back(SqlArg::Of(v));
}

int16_t RecordStoreService::InsertOne(Cursor& c, std::string_view image, int key_number,
                                      std::string& key_out, int64_t& pos_out) {
  StoreTable& t = *c.table;
  const bool journaled = Journaled(t);
  // In combined mode the journal entry rides in the same statement as the write, saving a round
  // trip.
  const bool combined = journaled && EntryInStatement();
  // The position comes back as a result row in combined mode, or when the connection has a
  // returning clause; otherwise it comes from LastInsertPos.
  const bool returning = combined || *conn_->InsertReturning() != '\0';
  SqlStatement* st = combined ? CombinedWrite(t, kJournalInsert)
                              : Statement(t.insert, [&] { return InsertSql(t, conn_->InsertReturning()); }, true);
  if (!st) return DbFail(SqlCode::kError);
  std::vector<std::string> keys;
  std::vector<SqlValue> fields;
  std::vector<SqlArg> args;
  std::string digest;
  // For an insert the scope arguments come before the row. Update and delete put them after the
  // position.
  ScopeArgs(c, args);
  RowArgs(t, image, keys, fields, args);
  if (combined) EntryArgs(c, image, true, digest, args);
  NoteWrite(t.file);
  // Answered later: known to be written only with the next statement, so no
  // position to stand on (and no separate journal entry: the later answer
  // exists only where the entry rides in the write itself).
  const bool later = std::exchange(insert_answered_later_, false) && (combined || !journaled) &&
                     conn_->AnswerNextWriteLater();
  SqlCode code = st->Execute(args);
  // For a deferred answer the position is not known yet. The cursor is left unpositioned and the
  // position is 0, though the key value is still computed from the image.
  if (later && code == SqlCode::kOk) {
    c.positioned = c.on_record = false;
    key_out = t.keys.empty() ? std::string() : KeyValue(t.desc.keys[t.HasKey(key_number) ? key_number : t.keys[0]], image);
    pos_out = 0;
    return kRsOk;
  }
  bool row = code == SqlCode::kOk && (returning ? st->Next() : st->Changes() == 1);
  int64_t pos = !row ? 0 : returning ? st->Int(0) : conn_->LastInsertPos();
  st->Reset();
  if (code != SqlCode::kOk) return DbFail(code);
  // A statement that succeeded but yields no row or position is reported as an I/O error.
  if (!row) return Fail(kRsIoError, "insert returned no position");
  if (journaled && !combined) {
    // The separate journal entry is written after the row, since it needs the new position.
    const int16_t entry = EntryWithoutBefore(c, kJournalInsert, pos, image);
    if (entry != kRsOk) return entry;
  }
  // The path is the requested key when valid, otherwise the first key, otherwise none.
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
  // The image is exactly len bytes. Example: with len 10 and 6 bytes of data, four NULs are added.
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
  // When the locker puts no guard in the write's SQL, another holder's lock is checked first with
  // a call of its own. Otherwise the guard works inside the WHERE clause.
  if (!locker.GuardsWrites() && locker.HeldByOther(t.file, c.last_pos)) return kRsRecordLocked;
  std::string image = data.substr(0, static_cast<size_t>(len));
  image.resize(static_cast<size_t>(len), '\0');
  const bool journaled = Journaled(t);
  if (UnchangedSinceSeen(c, image)) {
    // The bytes read, in a transaction that keeps every other writer out:
    // nothing to write.  A run's journal still notes the rewrite, so that a
    // later undo of an earlier run sees that this run relied on the record.
    if (journaled && !RewriteJournaled(t.file, c.last_pos)) {
      // A kept entry is written only when the record is not yet noted as rewritten.
      if (const int16_t e = EntryWithoutBefore(c, kJournalKept, c.last_pos, image); e != kRsOk) return e;
      rewritten_in_tx_.emplace_back(t.file, c.last_pos);
    }
  } else {
    const bool combined = journaled && EntryInStatement();
    SqlStatement* st = combined ? CombinedWrite(t, kJournalUpdate)
                                : Statement(t.update, [&] { return UpdateSql(t) + locker.WriteGuardSql(); }, true);
    if (!st) return DbFail(SqlCode::kError);
    std::vector<std::string> keys;
    std::vector<SqlValue> fields;
    std::vector<SqlArg> args;
    std::string digest;
    int64_t entry = 0;
    // Combined lead arguments precede the row. Otherwise a journaled table gets its before-entry
    // written first, and its id is kept in entry.
    if (combined) CombinedLeadArgs(c, image, true, digest, args);
    else if (journaled)
      if (const int16_t e = EntryBefore(c, kJournalUpdate, image, entry); e != kRsOk) return e;
    RowArgs(t, image, keys, fields, args);
    // After the row come the position and the scope, then the guard arguments unless the write is
    // combined.
    args.push_back(SqlArg::Int(c.last_pos));
    ScopeArgs(c, args);
    if (!combined) locker.WriteGuardArgs(t.file, c.last_pos, args);
    NoteWrite(t.file);
    SqlCode code = st->Execute(args);
    int64_t changed = code == SqlCode::kOk ? st->Changes() : 0;
    st->Reset();
    // When no row changed, including a failed statement, the entry written beforehand is dropped.
    if (changed == 0) DropEntry(entry);
    if (code != SqlCode::kOk) return DbFail(code);
    if (changed == 0) return WriteFoundNoRecord(t, c.last_pos);
    if (journaled) rewritten_in_tx_.emplace_back(t.file, c.last_pos);
    // The snapshot takes the bytes just written, so an identical second update in the same
    // transaction is skipped.
    NoteSeen(c, c.last_pos, image);
  }
  // The path is the requested key when valid, else the cursor's own; key is returned only when a
  // path exists.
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
  const bool journaled = Journaled(t);
  const bool combined = journaled && EntryInStatement();
  SqlStatement* st = combined ? CombinedWrite(t, kJournalDelete)
                              : Statement(t.remove, [&] { return DeleteSql(t) + locker.WriteGuardSql(); }, true);
  if (!st) return DbFail(SqlCode::kError);
  std::vector<SqlArg> args;
  std::string digest;
  int64_t entry = 0;
  // A delete carries no image, so the lead arguments are built from an empty one.
  if (combined) CombinedLeadArgs(c, {}, false, digest, args);
  else if (journaled)
    if (const int16_t e = EntryBefore(c, kJournalDelete, {}, entry); e != kRsOk) return e;
  args.push_back(SqlArg::Int(c.last_pos));
  ScopeArgs(c, args);
  if (!combined) locker.WriteGuardArgs(t.file, c.last_pos, args);
  NoteWrite(t.file);
  SqlCode code = st->Execute(args);
  int64_t changed = code == SqlCode::kOk ? st->Changes() : 0;
  st->Reset();
  if (changed == 0) DropEntry(entry);
  if (code != SqlCode::kOk) return DbFail(code);
  if (changed == 0) return WriteFoundNoRecord(t, c.last_pos);
  // The record's lock is released after a delete; the cursor stays positioned but off any record.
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
  // The usable size is bounded by both the data and len; a negative len counts as 0.
  size_t size = std::min(data.size(), static_cast<size_t>(std::max(len, 0)));
  if (size < 2) return kRsDataBufferShort;
  // The input is a 2-byte count followed, for each record, by a 2-byte length and its bytes.
  // Example: two records of 5 and 7 bytes need 2+2+5+2+7 = 18 bytes, and the answer is 2+4+4 = 10
  // bytes.
  int count = static_cast<uint16_t>(LoadI16(data.data()));
  std::string out(2, '\0');
  size_t at = 2;
  int done = 0;
  int16_t status = kRsOk;
  int64_t pos = 0;
  for (; done < count; ++done) {
    if (at + 2 > size) { status = kRsDataBufferShort; break; }
    size_t n = static_cast<uint16_t>(LoadI16(data.data() + at));
    // A zero length or an overrun stops the loop with kRsDataBufferShort. Records already inserted
    // stay, and the returned count shows them.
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
  // The block moves to the last record inserted, and only when at least one went in.
  if (done > 0) WriteBlock(blk, static_cast<size_t>(c - cursors_.data()) + 1, pos);
  return status;
}

int16_t RecordStoreService::MyBtrCall_GetNextExt(int16_t, std::string& blk, std::string&, int32_t&,
                                                 std::string&, int16_t, int16_t) {
  text_error_sql_.clear();
  if (!CursorOf(blk)) return kRsFileNotOpen;
  // Extended get-next is always refused; only a valid block gets this message instead of
  // kRsFileNotOpen.
  return Fail(kRsInvalidOperation, "Get Next Extended non è gestita dall'archivio");
}

// An update or delete that changed no row: the record is locked by another
// holder (a write guard of the locker left it alone), or another user
// deleted it.
int16_t RecordStoreService::WriteFoundNoRecord(const StoreTable& t, int64_t pos) {
  RecordLocker& locker = conn_->Locker();
  // A guarded write that changed nothing while another holder has the lock means the record is
  // locked. Otherwise it was deleted.
  if (locker.GuardsWrites() && locker.HeldByOther(t.file, pos)) return kRsRecordLocked;
  return Fail(kRsConflict, "Il record è stato cancellato da un altro utente");
}

// ---------------------------------------------------------------- locks

int16_t RecordStoreService::TakeLock(Cursor& c, int64_t pos) {
  // A cursor relocking a record it already holds is a no-op. lock_counts_ counts this store's
  // cursors per record, so the locker is called only for the first of them.
  if (std::find(c.locks.begin(), c.locks.end(), pos) != c.locks.end()) return kRsOk;
  int& n = lock_counts_[{c.table->file, pos}];
  if (n == 0) {
    std::string error;
    int16_t st = conn_->Locker().Lock(c.table->file, pos, error);
    if (st != kRsOk) {
      // operator[] created the entry, so it is erased on failure to leave no zero count.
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
    // The record is already held by this store through another cursor: the lock the read took is
    // given back, and the hold is counted here.
    if (taken) conn_->Locker().Unlock(c.table->file, pos);
    return TakeLock(c, pos);  // counted here only: no call to the locker
  }
  if (!taken) return kRsRecordLocked;
  // A fresh lock from the read starts the record's count at one.
  lock_counts_[{c.table->file, pos}] = 1;
  c.locks.push_back(pos);
  return kRsOk;
}

void RecordStoreService::ReleaseLock(Cursor& c, int64_t pos) {
  auto it = std::find(c.locks.begin(), c.locks.end(), pos);
  if (it == c.locks.end()) return;
  c.locks.erase(it);
  auto n = lock_counts_.find({c.table->file, pos});
  // The locker is called only when the last cursor holding the record lets go; the conn_ check
  // lets release run without a connection.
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
  // Key number -2 releases every lock of this cursor; otherwise only the current record's, and
  // only when the cursor is positioned.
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
  // The serial moves on, so snapshots from an earlier transaction never match.
  ++transaction_serial_;
  rewritten_in_tx_.clear();
  insert_answered_later_ = false;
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
    // A failed commit is rolled back and the schema state restored, and the commit's error is
    // returned.
    int16_t st = DbFail(c);
    conn_->Rollback();
    RestoreSchemaAfterRollback();
    rewritten_in_tx_.clear();
    return st;
  }
  // Records rewritten in the transaction join the run-wide set only once the commit succeeds.
  rewritten_.insert(rewritten_in_tx_.begin(), rewritten_in_tx_.end());
  rewritten_in_tx_.clear();
  insert_answered_later_ = false;
  schema_changed_in_tx_ = false;
  return kRsOk;
}

int16_t RecordStoreService::MyBtrCall_AbortTransaction(int16_t, std::string&, std::string&, int32_t&,
                                                       std::string&, int16_t, int16_t) {
  text_error_sql_.clear();
  if (!conn_) return Fail(kRsStoreInactive, "Archivio non inizializzato");
  if (!conn_->InTransaction()) return kRsNoTransaction;
  SqlCode c = conn_->Rollback();
  rewritten_in_tx_.clear();
  insert_answered_later_ = false;
  int16_t st = c == SqlCode::kOk ? kRsOk : DbFail(c);
  RestoreSchemaAfterRollback();
  return st;
}

int16_t RecordStoreService::HoldNumbering(const std::string& blk) {
  text_error_sql_.clear();
  Cursor* c = CursorOf(blk);
  if (!c) return kRsFileNotOpen;
  // The numbering lock is taken only inside a transaction.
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
    // Locking variants are listed only for get-equal, get-greater-or-equal and get-direct; any
    // other locking code reaches the default case.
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
    // An operation not listed returns 0 without calling any method.
    default: return 0;
  }
  return (this->*m)(op, blk, data, len, key, key_len, key_number);
}

// ---------------------------------------------------------------- temporary files

void RecordStoreService::DeleteFromTabTmp(bool all_of_user) {
  text_error_sql_.clear();
  if (!conn_) return;
  // File numbers 1 to 999 are looked up in the dictionary; only TMP files are handled.
  for (int file = 1; file <= 999; ++file) {
    const StoreFile* f = dict_.File(file);
    if (!f || f->kind != "TMP") continue;
    std::string owner = TmpOwner(*f, sys_user_number_, ProcessIdValue());
    if (owner.empty()) continue;  // shared by everyone: never emptied by one user
    // An owner without '_' is emptied only when all_of_user is set; an owner containing '_' is
    // always emptied.
    bool per_user = owner.find('_') == std::string::npos;
    if (per_user && !all_of_user) continue;
    if (!conn_->TableExists(TableNameOf(file))) continue;
    SqlStatement* st = conn_->Prepare("DELETE FROM " + conn_->TableName(TableNameOf(file)) + " WHERE " +
                                          QuoteIdentifier(kColOwner) + " = ?", true);
    if (!st) {
      // An error is recorded and the loop moves on to the next file, so the last error is the one
      // kept.
      text_error_sql_ = Utf8ToCp1252(conn_->LastError());
      continue;
    }
    SqlArg a = SqlArg::Text(owner);
    NoteWrite(file);
    if (st->Execute({&a, 1}) != SqlCode::kOk) text_error_sql_ = Utf8ToCp1252(conn_->LastError());
    st->Reset();
  }
}

// ---------------------------------------------------------------- field codes

bool RecordStoreService::LoadCodCampiAlternativo(const std::string& path, const std::string& name) {
  text_error_sql_.clear();
  std::string file = path;
  std::string up = Upper(path);
  // path counts as a folder unless it ends in ".XML" and is not a directory. Example: "C:\Cfg" and
  // "Campi" give "C:\Cfg\Campi.XML".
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
    // Each open table's columns are synced in a schema transaction of its own. On failure its
    // fields and statements are cleared so nothing keeps pointers into the replaced dictionary,
    // and the result becomes false.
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
  // atoi turns non-numeric text into 0.
  const StoreField* f = dict_.FieldByStart(std::atoi(table_dot.c_str()), std::atoi(start.c_str()));
  if (f) info = f->info;
  return f != nullptr;
}

bool RecordStoreService::ReadInfoCampoApplicativo(FieldInfo& info, const std::string& code) {
  const StoreField* f = dict_.FieldByCode(code);
  if (f) info = f->info;
  return f != nullptr;
}

}  // namespace qorvan::platform::store_service

namespace qorvan::platform {

// A new store service is built for each call.
std::unique_ptr<RecordStore> CreateRecordStore() { return std::make_unique<store_service::RecordStoreService>(); }

}  // namespace qorvan::platform
