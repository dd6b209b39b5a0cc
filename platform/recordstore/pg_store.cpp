// PostgreSQL backend of the record store (see the header).
#include "platform/recordstore/pg_store.h"

#include <libpq-fe.h>

#include <sched.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/recordstore/record_store.h"

namespace qorvan::platform {
namespace {

// Type numbers of the result columns we read.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700,
              kFloat8 = 701;

uint64_t BigEndian(const char* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

int32_t Fnv32(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return static_cast<int32_t>(h);
}

int64_t Fnv64(const std::string& s) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return static_cast<int64_t>(h);
}

// "?" placeholders -> "$1", "$2" ... (outside quoted texts and names).
std::string Numbered(const std::string& sql) {
  std::string out;
  int n = 0;
  char quote = 0;
  for (char c : sql) {
    if (quote) {
      if (c == quote) quote = 0;
      out += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      out += c;
    } else if (c == '?') {
      out += "$" + std::to_string(++n);
    } else {
      out += c;
    }
  }
  return out;
}

// Where the UPDATE or DELETE of a write statement begins: at 0, or after
// its WITH clauses (outside parentheses, quoted texts and names); npos when
// the statement is not such a write.
size_t WriteStatementAt(const std::string& sql) {
  auto write_at = [&](size_t at) {
    return sql.compare(at, 7, "UPDATE ") == 0 || sql.compare(at, 7, "DELETE ") == 0;
  };
  if (write_at(0)) return 0;
  if (sql.rfind("WITH ", 0) != 0) return std::string::npos;
  int depth = 0;
  char quote = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && i > 0 && sql[i - 1] == ' ' && write_at(i)) {
      return i;
    }
  }
  return std::string::npos;
}

// True when `sql` inserts one row by VALUES, alone or as the first clause
// of a WITH: it adds its row or fails, it never changes nothing.
bool InsertsOneRow(const std::string& sql) {
  if (sql.rfind("INSERT ", 0) == 0) return true;
  if (sql.rfind("WITH ", 0) != 0) return false;
  const size_t open = sql.find(" AS (");
  return open != std::string::npos && sql.compare(open + 5, 7, "INSERT ") == 0 &&
         sql.find_first_of("(\"'") == open + 4;
}

// Waiting for a server's answer by sleeping costs more than the answer when
// the server is near: the kernel needs tens of microseconds to wake a
// sleeping process (on a virtual machine more), while a server on the same
// host or segment answers a keyed read in less.  So a wait first watches the
// connection for a short while, handing the processor to anything else
// ready to run meanwhile, and sleeps only when no answer came by then.  A
// server whose answers keep coming later (a distant or busy one) is not
// watched for a while.
class AnswerWatch {
 public:
  // Returns when the connection has a whole answer to read, or when the
  // watch gives up (the caller then blocks in libpq as usual).
  void Await(PGconn* conn) {
    if (resting_ > 0) {
      --resting_;
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kWatch;
    while (PQisBusy(conn)) {
      if (PQconsumeInput(conn) != 1) return;  // broken: the blocking read reports it
      if (!PQisBusy(conn)) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        if (++late_ >= kLateLimit) {
          late_ = 0;
          resting_ = kRest;
        }
        return;
      }
      sched_yield();
    }
    late_ = 0;
  }

 private:
  static constexpr auto kWatch = std::chrono::microseconds(200);
  static constexpr int kLateLimit = 8;  // answers in a row later than the watch
  static constexpr int kRest = 1000;    // waits that then sleep at once
  int late_ = 0;
  int resting_ = 0;
};

class PgConnection;

// The parameters of a prepared statement as libpq takes them; `Key` is
// what tells two runs of a statement apart.  Texts are copied (libpq wants
// them NUL-terminated); blobs too when `own` (kept beyond the arguments'
// life, as a read ahead is), else they point into the arguments.
struct BoundParams {
  std::vector<std::string> texts;
  std::vector<const char*> values;
  std::vector<int> lengths, formats;

  BoundParams(std::span<const SqlArg> args, bool own) : texts(args.size()), values(args.size()),
                                                        lengths(args.size()), formats(args.size()) {
    for (size_t k = 0; k < args.size(); ++k) {
      const SqlArg& a = args[k];
      switch (a.type) {
        case SqlValue::Type::kNull: break;
        case SqlValue::Type::kInteger: texts[k] = std::to_string(a.i); break;
        case SqlValue::Type::kDouble: {
          char buf[40];
          std::snprintf(buf, sizeof buf, "%.17g", a.d);
          texts[k] = buf;
          break;
        }
        case SqlValue::Type::kText: texts[k] = std::string(a.s); break;
        case SqlValue::Type::kBlob:
          if (own) texts[k] = std::string(a.s);
          lengths[k] = static_cast<int>(a.s.size());
          formats[k] = 1;  // raw bytes, no escaping
          break;
      }
      values[k] = a.type == SqlValue::Type::kNull                  ? nullptr
                  : a.type == SqlValue::Type::kBlob && !own ? a.s.data()
                                                              : texts[k].c_str();
    }
  }
  BoundParams(const BoundParams&) = delete;
  BoundParams& operator=(const BoundParams&) = delete;
  int Count() const { return static_cast<int>(values.size()); }
  // The statement's name and every value with its kind and length.
  std::string Key(const std::string& name) const {
    std::string key = name;
    for (size_t k = 0; k < values.size(); ++k) {
      const std::string_view value = !values[k] ? std::string_view()
                                     : formats[k] ? std::string_view(values[k], static_cast<size_t>(lengths[k]))
                                                  : std::string_view(texts[k]);
      key += values[k] ? (formats[k] ? 'B' : 'T') : 'N';
      key += std::to_string(value.size()) + ':';
      key += value;
    }
    return key;
  }
};

class PgStatement : public SqlStatement {
 public:
  PgStatement(PgConnection* conn, std::string name, std::string sql, bool guarded)
      : conn_(conn), name_(std::move(name)), sql_(std::move(sql)), guarded_(guarded) {}
  ~PgStatement() override { Reset(); }
  SqlCode Execute(std::span<const SqlArg> args) override;
  bool Next() override { return res_ && ++row_ < PQntuples(res_); }
  bool IsNull(int c) override { return PQgetisnull(res_, row_, c); }
  int64_t Int(int c) override {
    const char* p = PQgetvalue(res_, row_, c);
    switch (PQftype(res_, c)) {
      case kInt8: return static_cast<int64_t>(BigEndian(p, 8));
      case kInt4: return static_cast<int32_t>(BigEndian(p, 4));
      case kInt2: return static_cast<int16_t>(BigEndian(p, 2));
      case kBool: return p[0] ? 1 : 0;
      default: return static_cast<int64_t>(Double(c));
    }
  }
  double Double(int c) override {
    const char* p = PQgetvalue(res_, row_, c);
    switch (PQftype(res_, c)) {
      case kFloat8: { uint64_t b = BigEndian(p, 8); double d; std::memcpy(&d, &b, 8); return d; }
      case kFloat4: { uint32_t b = static_cast<uint32_t>(BigEndian(p, 4)); float f; std::memcpy(&f, &b, 4); return f; }
      case kInt8: case kInt4: case kInt2: case kBool: return static_cast<double>(Int(c));
      default: return 0;
    }
  }
  std::string_view Bytes(int c) override {
    return std::string_view(PQgetvalue(res_, row_, c), static_cast<size_t>(PQgetlength(res_, row_, c)));
  }
  int ColumnCount() override { return res_ ? PQnfields(res_) : 0; }
  std::string ColumnName(int c) override {
    const char* name = res_ ? PQfname(res_, c) : nullptr;
    return name ? name : "";
  }
  SqlValue::Type ValueType(int c) override {
    if (PQgetisnull(res_, row_, c)) return SqlValue::Type::kNull;
    switch (PQftype(res_, c)) {
      case kInt8: case kInt4: case kInt2: case kBool: return SqlValue::Type::kInteger;
      case kFloat8: case kFloat4: return SqlValue::Type::kDouble;
      case kBytea: return SqlValue::Type::kBlob;
      default: return SqlValue::Type::kText;
    }
  }
  int64_t Changes() override { return changes_; }
  void Reset() override {
    if (res_) PQclear(res_);
    res_ = nullptr;
    row_ = -1;
  }
  const std::string& name() const { return name_; }
  const std::string& sql() const { return sql_; }

 private:
  PgConnection* conn_;
  std::string name_;
  std::string sql_;
  bool guarded_;
  PGresult* res_ = nullptr;
  int row_ = -1;
  int64_t changes_ = 0;
};

class PgLocker : public RecordLocker {
 public:
  explicit PgLocker(PgConnection* conn) : conn_(conn) {}
  int16_t Lock(int file, int64_t pos, std::string& error) override;
  void Unlock(int file, int64_t pos) override;
  bool HeldByOther(int file, int64_t pos) override;
  // The same shared lock HeldByOther asks for, taken by the write itself.
  const char* WriteGuardSql() const override {
    return " AND pg_try_advisory_xact_lock_shared(?::int4, ?::int4)";
  }
  void WriteGuardArgs(int file, int64_t pos, std::vector<SqlArg>& args) const override;
  // The session lock Lock takes, on the row the read finds (its position cut
  // to 32 bits as WriteGuardArgs cuts it).  The read's LIMIT keeps it to one row.
  bool LocksInReads() const override { return true; }
  std::string LockingReadSql(const std::string& read_sql) const override {
    return "SELECT r.*, pg_try_advisory_lock(?::int4, ((r.pos + 2147483648) % 4294967296 - 2147483648)::int4) "
           "FROM (" + read_sql + ") r";
  }
  void LockingReadArgs(int file, std::vector<SqlArg>& args) const override;
  void DeferUnlocks(bool defer) override;
  // The release of the lock with these keys, as a statement of its own.
  static std::string UnlockSql(int64_t file_key, int64_t pos_key) {
    return "SELECT pg_advisory_unlock(" + std::to_string(file_key) + ", " + std::to_string(pos_key) + ")";
  }

 private:
  bool defer_unlocks_ = false;
  // -1 on failure, else the Boolean answer.
  int Ask(const char* sql, int file, int64_t pos, std::string* error);
  PgConnection* conn_;
};

class PgConnection : public SqlConnection {
 public:
  PgConnection(PGconn* c, std::string schema) : conn_(c), schema_(std::move(schema)), locker_(this) {}
  ~PgConnection() override {
    for (AheadAnswer& answer : answers_) PQclear(answer.res);
    statements_.clear();
    PQfinish(conn_);
  }

  SqlStatement* Prepare(const std::string& sql, bool guarded) override {
    std::string key = (guarded ? "G" : "U") + sql;
    auto it = statements_.find(key);
    if (it != statements_.end()) return it->second.get();
    std::string name = "qv" + std::to_string(statements_.size() + 1);
    ++round_trips_;
    PGresult* r = PQprepare(conn_, name.c_str(), Numbered(sql).c_str(), 0, nullptr);
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) SetError(r);
    PQclear(r);
    if (!ok) return nullptr;
    auto& slot = statements_[key];
    slot = std::make_unique<PgStatement>(this, name, sql, guarded);
    return slot.get();
  }

  SqlCode Exec(const std::string& sql) override {
    if (doomed_ != SqlCode::kOk) return AnswerDoomed();
    if (FlushLaterWrites() != SqlCode::kOk) return doomed_;
    // Any text may change anything: nothing read ahead is kept.
    ForgetReadsAhead(-1);
    // What is owed (lock releases, a BEGIN) travels in front, in the same message.
    const bool begin = TakePendingBegin();
    PGresult* r = Query((TakeOwedText() + (begin ? "BEGIN; " : "") + sql).c_str());
    SqlCode code = Check(r);
    PQclear(r);
    if (begin && code != SqlCode::kOk && !TransactionBlockOpen()) in_tx_ = false;
    return code;
  }
  const std::string& LastError() const override { return error_; }

  // The BEGIN is not sent on its own: it goes with the transaction's first
  // statement, one round trip less for every transaction.  A transaction
  // that sends nothing costs nothing.
  SqlCode Begin() override {
    in_tx_ = true;
    begin_pending_ = true;
    commit_with_next_write_ = committed_ahead_ = answer_next_write_later_ = false;
    later_writes_.clear();
    doomed_ = SqlCode::kOk;
    // What was read behind the last commit serves this transaction now.
    for (AheadAnswer& answer : answers_) answer.for_next = false;
    return SqlCode::kOk;
  }
  SqlCode Commit() override {
    // Reads ahead end with their transaction; a lock one took goes with the
    // COMMIT.  What was read behind a commit made with a write stays for the
    // next transaction.
    ForgetReadsAhead(-1, false);
    next_ahead_.clear();
    if (doomed_ != SqlCode::kOk) return AnswerDoomed();
    if (FlushLaterWrites() != SqlCode::kOk) return doomed_;
    commit_with_next_write_ = false;
    const bool ahead = std::exchange(committed_ahead_, false);
    const SqlCode ahead_code = ahead ? commit_ahead_code_ : SqlCode::kOk;
    if (TakePendingBegin()) {
      in_tx_ = false;
      SendOwed();
      if (ahead_code != SqlCode::kOk) error_ = commit_ahead_error_;
      return ahead_code;
    }
    PGresult* r = Query((TakeOwedText() + "COMMIT").c_str());
    SqlCode code = CommitOutcome(r);
    PQclear(r);
    in_tx_ = false;
    if (ahead_code != SqlCode::kOk) {
      error_ = commit_ahead_error_;
      return ahead_code;
    }
    return code;
  }
  void CommitWithNextWrite() override {
    if (in_tx_) commit_with_next_write_ = true;
  }
  bool AnswerNextWriteLater() override {
    answer_next_write_later_ = in_tx_ && doomed_ == SqlCode::kOk;
    return answer_next_write_later_;
  }
  // True (once) when the guarded write now run is to be answered later.
  bool TakeAnswerLater() { return std::exchange(answer_next_write_later_, false); }
  void QueueLaterWrite(const std::string& name, std::span<const SqlArg> args) {
    HeldCall write;
    write.name = name;
    write.params = std::make_unique<BoundParams>(args, true);
    later_writes_.push_back(std::move(write));
  }
  bool HasLaterWrites() const { return !later_writes_.empty(); }
  // The failure of a write answered later, which every statement of the
  // transaction answers until Rollback (kOk when none).
  SqlCode Doomed() const { return doomed_; }
  SqlCode AnswerDoomed() {
    KeepError(doomed_error_);
    return doomed_;
  }
  // Sends the writes answered later on their own: kOk, or their failure
  // (the transaction then doomed).
  SqlCode FlushLaterWrites() {
    while (!later_writes_.empty()) {
      HeldCall write = std::move(later_writes_.front());
      later_writes_.erase(later_writes_.begin());
      PGresult* r = nullptr;
      SqlCode code = SqlCode::kBusy;
      // A busy server is asked again, as often as a caller retries a busy write.
      for (int attempt = 0; attempt < kLaterWriteAttempts && code == SqlCode::kBusy; ++attempt) {
        PQclear(r);
        r = nullptr;
        code = ExecuteGuarded(write.Call(), r);
      }
      PQclear(r);
      if (code != SqlCode::kOk) {
        later_writes_.clear();
        doomed_ = code;
        doomed_error_ = error_;
        return code;
      }
    }
    return SqlCode::kOk;
  }
  // The code of a COMMIT's answer: a transaction spoilt by an error answers
  // COMMIT with ROLLBACK.
  SqlCode CommitOutcome(PGresult* r) {
    SqlCode code = Check(r);
    if (code == SqlCode::kOk && std::strcmp(PQcmdStatus(r), "ROLLBACK") == 0) {
      error_ = "transaction rolled back by the server";
      code = SqlCode::kError;
    }
    return code;
  }
  // Whether a guarded statement of `sql` is to carry the COMMIT (see
  // CommitWithNextWrite): an UPDATE, DELETE or one-row INSERT, while one is
  // asked for.
  bool CommitsWith(const std::string& sql) const {
    return commit_with_next_write_ && in_tx_ && (WriteStatementAt(sql) != std::string::npos || InsertsOneRow(sql));
  }
  // The write `sql` made to fail (division by zero) when it changes no row,
  // so that the COMMIT behind it in the pipeline never runs then; it
  // answers one row.  Its own WITH clauses stay in front.
  static std::string FailingWithoutChange(const std::string& sql) {
    const size_t at = WriteStatementAt(sql);
    const std::string changed = "qv_changed AS (" + sql.substr(at) + " RETURNING 1) SELECT 1 / count(*)::int FROM qv_changed";
    return at == 0 ? "WITH " + changed : sql.substr(0, at) + ", " + changed;
  }
  SqlCode Rollback() override {
    if (!in_tx_) return SqlCode::kOk;
    commit_with_next_write_ = committed_ahead_ = answer_next_write_later_ = false;
    later_writes_.clear();
    doomed_ = SqlCode::kOk;
    ForgetReadsAhead(-1, false);
    next_ahead_.clear();
    in_tx_ = false;
    if (TakePendingBegin()) return SqlCode::kOk;
    return Exec("ROLLBACK");
  }
  // A statement without arguments or rows whose answer nobody waits for (the
  // release of a record lock): sent in front of the next statement, in the
  // same round trip, instead of on its own.  Anything sent later on this
  // connection comes after it, so a lock taken again is taken after its
  // release.
  void Owe(std::string sql) { owed_.push_back(std::move(sql)); }
  // Sends what is owed now, on its own.
  void SendOwed() {
    if (owed_.empty()) return;
    PGresult* r = Query(TakeOwedText().c_str());
    PQclear(r);
  }
  // The owed statements as the front of a simple query ("...; ...; "), now sent.
  std::string TakeOwedText() {
    std::string text;
    for (const std::string& s : owed_) text += s + "; ";
    owed_.clear();
    return text;
  }
  // True (once) when the transaction's BEGIN is still to be sent.
  bool TakePendingBegin() {
    const bool pending = begin_pending_;
    begin_pending_ = false;
    return pending;
  }
  bool TransactionBlockOpen() const { return PQtransactionStatus(conn_) != PQTRANS_IDLE; }
  SqlCode BeginFailure() const { return begin_failure_; }

  // The prepared statement a pipeline runs.
  struct PreparedCall {
    const std::string* name;
    int n;
    const char* const* values;
    const int* lengths;
    const int* formats;
  };
  // One command of a pipeline: a text without parameters, or a prepared call.
  struct PipelineCommand {
    const char* text;
    const PreparedCall* call;
  };

  // Runs a prepared statement, preceded in the same round trip by what is
  // owed and the BEGIN still owed, and followed by the reads queued ahead
  // (behind it, so that no failure of theirs can touch it).  The result as
  // PQexecPrepared gives it; null when the transaction could not be begun
  // (BeginFailure() says why, the error text is kept).
  PGresult* ExecPrepared(const PreparedCall& call) {
    begin_failure_ = SqlCode::kOk;
    if (!begin_pending_ && owed_.empty() && ahead_.empty()) return QueryPrepared(call);
    if (PQenterPipelineMode(conn_) != 1) {
      ahead_.clear();  // each read then waits on its own
      if (!TakePendingBegin()) {
        PQclear(Query(TakeOwedText().c_str()));
        return QueryPrepared(call);
      }
      PGresult* b = Query((TakeOwedText() + "BEGIN").c_str());
      begin_failure_ = Check(b);
      PQclear(b);
      if (begin_failure_ != SqlCode::kOk) {
        in_tx_ = false;
        return nullptr;
      }
      return QueryPrepared(call);
    }
    const std::vector<std::string> owed = std::move(owed_);
    owed_.clear();
    std::vector<HeldCall> ahead = std::move(ahead_);
    ahead_.clear();
    std::vector<PipelineCommand> commands;
    for (const std::string& text : owed) commands.push_back({text.c_str(), nullptr});
    const bool begin = TakePendingBegin();
    if (begin) commands.push_back({"BEGIN", nullptr});
    const size_t at = commands.size();  // the statement's result
    commands.push_back({nullptr, &call});
    std::vector<PreparedCall> ahead_calls;
    ahead_calls.reserve(ahead.size());
    for (const HeldCall& read : ahead) ahead_calls.push_back(read.Call());
    for (const PreparedCall& read : ahead_calls) commands.push_back({nullptr, &read});
    std::vector<PGresult*> results;
    const bool sent = RunPipeline(commands, results);
    for (size_t i = 0; i < owed.size(); ++i) PQclear(results[i]);
    for (size_t i = 0; i < ahead.size(); ++i) KeepAnswer(std::move(ahead[i]), sent ? results[at + 1 + i] : nullptr);
    PGresult* statement = results[at];
    PGresult* began = begin ? results[at - 1] : nullptr;
    if (!sent) {
      PQclear(began);
      PQclear(statement);
      if (begin) {
        begin_failure_ = SqlCode::kStorage;
        if (!TransactionBlockOpen()) in_tx_ = false;
      }
      return nullptr;
    }
    if (!begin) return statement;
    begin_failure_ = Check(began);
    PQclear(began);
    if (begin_failure_ != SqlCode::kOk) {
      PQclear(statement);
      in_tx_ = false;
      return nullptr;
    }
    return statement;
  }

  // Sends `commands` in one round trip and collects one result per command.
  // Pipeline mode must have been entered; it is left here.  False when
  // sending or receiving broke (the error kept): the results received so
  // far are there, the rest null.
  bool RunPipeline(const std::vector<PipelineCommand>& commands, std::vector<PGresult*>& results) {
    bool sent = true;
    for (const PipelineCommand& command : commands) {
      const PreparedCall* c = command.call;
      sent = sent && (c ? PQsendQueryPrepared(conn_, c->name->c_str(), c->n, c->values, c->lengths, c->formats, 1)
                        : PQsendQueryParams(conn_, command.text, 0, nullptr, nullptr, nullptr, nullptr, 1)) == 1;
    }
    sent = sent && PQpipelineSync(conn_) == 1;
    ++round_trips_;

    // One result (and its terminating null) per command, then the sync.
    results.assign(commands.size(), nullptr);
    for (size_t command = 0; sent && command < commands.size(); ++command) {
      watch_.Await(conn_);
      results[command] = PQgetResult(conn_);
      if (!results[command]) sent = false;
      while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
    }
    if (sent) {
      PGresult* sync = PQgetResult(conn_);
      if (!sync || PQresultStatus(sync) != PGRES_PIPELINE_SYNC) sent = false;
      PQclear(sync);
    }
    PQexitPipelineMode(conn_);
    if (!sent) SetError(nullptr);
    return sent;
  }

  // ---- Reads ahead (see SqlConnection::ReadAhead)
  void ReadAhead(SqlStatement* st, std::span<const SqlArg> args, int file, bool takes_lock) override {
    if (!in_tx_ || !st) return;
    // Asked once the commit goes with the next write: a read for the next
    // transaction, sent behind that commit.  A lock is taken in a
    // transaction only.
    const bool for_next = commit_with_next_write_;
    if (for_next && takes_lock) return;
    HeldCall read;
    read.name = static_cast<PgStatement*>(st)->name();
    read.params = std::make_unique<BoundParams>(args, true);
    read.key = read.params->Key(read.name);
    read.file = file;
    read.takes_lock = takes_lock;
    std::vector<HeldCall>& queue = for_next ? next_ahead_ : ahead_;
    for (const HeldCall& queued : queue)
      if (queued.key == read.key) return;
    for (const AheadAnswer& answer : answers_)
      if (answer.key == read.key && answer.for_next == for_next) return;
    queue.push_back(std::move(read));
  }
  void ForgetReadsAhead(int file) override { ForgetReadsAhead(file, true); }
  // As ForgetReadsAhead; `with_next`: also what was read behind a commit for
  // the next transaction.  Reads queued for the next transaction stay either
  // way: they run behind the commit, after every write of this one.
  void ForgetReadsAhead(int file, bool with_next) {
    std::erase_if(ahead_, [&](const HeldCall& r) { return file < 0 || r.file == file; });
    std::erase_if(answers_, [&](AheadAnswer& answer) {
      if (file >= 0 && answer.file != file) return false;
      if (answer.for_next && !with_next) return false;
      ReleaseUnusedLock(answer);
      PQclear(answer.res);
      return true;
    });
  }
  bool HasReadsAhead() const { return !ahead_.empty() || !answers_.empty(); }
  // The answer read ahead for the statement run with `key`, now the
  // caller's; null when there is none (a read still queued under that key
  // is taken off the queue: it runs now, on its own).
  PGresult* TakeReadAhead(const std::string& key) {
    std::erase_if(ahead_, [&](const HeldCall& r) { return r.key == key; });
    for (auto it = answers_.begin(); it != answers_.end(); ++it) {
      if (it->key != key) continue;
      PGresult* res = it->res;
      answers_.erase(it);
      return res;
    }
    return nullptr;
  }

  bool InTransaction() const override { return in_tx_; }
  int64_t RoundTrips() const override { return round_trips_; }
  SqlCode LockSchema() override {
    return Exec("SELECT pg_advisory_xact_lock(" + std::to_string(Fnv32("schema:" + schema_)) + ")");
  }
  // A transaction-level lock in the one-key space of advisory locks, apart
  // from the record locks (two keys).  It waits: the holder keeps it only
  // for the few statements of one record, and the server breaks a deadlock.
  SqlCode LockNumbering(int file) override {
    SqlStatement* st = Prepare("SELECT pg_advisory_xact_lock(?::bigint)", false);
    if (!st) return Lost() ? SqlCode::kStorage : SqlCode::kError;
    const SqlArg key = SqlArg::Int(Fnv64("numbering:" + schema_ + "/" + std::to_string(file)));
    const SqlCode code = st->Execute({&key, 1});
    st->Reset();
    return code;
  }

  std::string TableName(const std::string& table) const override {
    return QuoteIdentifier(schema_) + "." + QuoteIdentifier(table);
  }
  std::string PosColumn() const override { return "pos bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY"; }
  std::string TypeName(SqlValue::Type t) const override {
    switch (t) {
      case SqlValue::Type::kInteger: return "bigint";
      case SqlValue::Type::kDouble: return "double precision";
      case SqlValue::Type::kBlob: return "bytea";
      default: return "text COLLATE \"C\"";
    }
  }
  bool TableExists(const std::string& table) override {
    return !Names("SELECT tablename::text FROM pg_tables WHERE schemaname = ? AND tablename = ?",
                  {schema_, table}).empty();
  }
  std::vector<std::string> TableColumns(const std::string& table) override {
    return Names("SELECT column_name::text FROM information_schema.columns WHERE table_schema = ? "
                 "AND table_name = ? ORDER BY ordinal_position", {schema_, table});
  }
  std::vector<std::string> Tables() override {
    return Names("SELECT tablename::text FROM pg_tables WHERE schemaname = ?", {schema_});
  }
  bool SchemaExists() {
    return !Names("SELECT nspname::text FROM pg_namespace WHERE nspname = ?", {schema_}).empty();
  }
  bool Lost() const override { return PQstatus(conn_) == CONNECTION_BAD; }
  RecordLocker& Locker() override { return locker_; }

  // Result status to a code, keeping the server's text.
  SqlCode Check(PGresult* r) {
    ExecStatusType s = PQresultStatus(r);
    if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) return SqlCode::kOk;
    SetError(r);
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    std::string st = state ? state : "";
    if (st == "23505") return SqlCode::kDuplicate;
    if (st == "40001" || st == "40P01" || st == "55P03") return SqlCode::kBusy;
    // Insufficient resources (disk full), system errors (I/O), a read-only
    // server, a server that ends the session, a lost connection (libpq's own
    // errors carry no state): nothing can be stored any more.
    if (st.empty() || st.rfind("53", 0) == 0 || st.rfind("58", 0) == 0 || st.rfind("08", 0) == 0 ||
        st.rfind("57P", 0) == 0 || st == "25006" || PQstatus(conn_) == CONNECTION_BAD)
      return SqlCode::kStorage;
    return SqlCode::kError;
  }
  void SetError(PGresult* r) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    error_state_ = state ? state : "";
    const char* m = r ? PQresultErrorMessage(r) : nullptr;
    error_ = m && *m ? m : PQerrorMessage(conn_);
    while (!error_.empty() && (error_.back() == '\n' || error_.back() == ' ')) error_.pop_back();
  }
  void KeepError(const std::string& text) { error_ = text; }
  // The SQLSTATE of the last error the server answered ("" for libpq's own).
  const std::string& LastErrorState() const { return error_state_; }

  // Runs a prepared statement inside a transaction under a savepoint of its
  // own, so that a refused statement leaves the transaction usable.  The
  // savepoint, the statement and the release travel in one round trip (a
  // pipeline), behind what is owed, the BEGIN still owed and the writes
  // answered later (each under a savepoint of its own), and followed by the
  // COMMIT when `commit`; after a refusal the transaction is rolled back to
  // the savepoint, keeping the statement's error text.  A write answered
  // later that the server refused is rolled back alone and sent again on
  // its own (FlushLaterWrites), and the statement only then.  `res` gets
  // the statement's result (null when it never ran).
  SqlCode ExecuteGuarded(const PreparedCall& call, PGresult*& res, bool commit = false) {
    res = nullptr;
    if (doomed_ != SqlCode::kOk) return AnswerDoomed();
    if (PQenterPipelineMode(conn_) != 1) {
      if (FlushLaterWrites() != SqlCode::kOk) return doomed_;
      // Exec sends what is owed, and the BEGIN.
      if (Exec("SAVEPOINT qv_stmt") != SqlCode::kOk) return SqlCode::kError;
      res = QueryPrepared(call);
      return FinishGuarded(Check(res));
    }
    const std::vector<std::string> owed = std::move(owed_);
    owed_.clear();
    std::vector<HeldCall> later = std::move(later_writes_);
    later_writes_.clear();
    const bool begin = TakePendingBegin();
    std::vector<PipelineCommand> commands;
    for (const std::string& text : owed) commands.push_back({text.c_str(), nullptr});
    if (begin) commands.push_back({"BEGIN", nullptr});
    std::vector<PreparedCall> later_calls;
    later_calls.reserve(later.size());
    for (const HeldCall& write : later) later_calls.push_back(write.Call());
    for (const PreparedCall& write : later_calls)
      commands.insert(commands.end(), {{"SAVEPOINT qv_later", nullptr}, {nullptr, &write}, {"RELEASE SAVEPOINT qv_later", nullptr}});
    commands.insert(commands.end(), {{"SAVEPOINT qv_stmt", nullptr}, {nullptr, &call}, {"RELEASE SAVEPOINT qv_stmt", nullptr}});
    // Behind the COMMIT, the reads asked for the next transaction: should
    // the write or the commit fail, the pipeline stops before them.
    std::vector<HeldCall> next_reads;
    if (commit) next_reads = std::exchange(next_ahead_, {});
    std::vector<PreparedCall> next_calls;
    next_calls.reserve(next_reads.size());
    for (const HeldCall& read : next_reads) next_calls.push_back(read.Call());
    if (commit) commands.push_back({"COMMIT", nullptr});
    for (const PreparedCall& read : next_calls) commands.push_back({nullptr, &read});
    std::vector<PGresult*> results;
    const bool sent = RunPipeline(commands, results);
    // Their answers are kept (or dropped, when refused) before anything else
    // looks at the results.
    for (size_t i = next_reads.size(); i-- > 0;) {
      PGresult* answer = results.back();
      results.pop_back();
      if (!sent) answer = (PQclear(answer), nullptr);
      KeepAnswer(std::move(next_reads[i]), answer, true);
    }
    // The answers to what was owed are not waited for by anyone.
    for (size_t i = 0; i < owed.size(); ++i) PQclear(results[i]);
    results.erase(results.begin(), results.begin() + static_cast<std::ptrdiff_t>(owed.size()));
    if (!sent) {
      for (PGresult* r : results) PQclear(r);
      if (begin && !TransactionBlockOpen()) in_tx_ = false;
      if (!later.empty()) {
        // The writes answered later are lost with the round trip.
        doomed_ = SqlCode::kStorage;
        doomed_error_ = error_;
      }
      return SqlCode::kError;
    }
    auto code_of = [&](PGresult* r) {
      return PQresultStatus(r) == PGRES_PIPELINE_ABORTED ? SqlCode::kError : Check(r);
    };
    const SqlCode began = begin ? code_of(results[0]) : SqlCode::kOk;
    size_t at = begin ? 1 : 0;
    size_t refused = later.size();  // the first write answered later that failed
    for (size_t w = 0; w < later.size() && refused == later.size(); ++w, at += 3) {
      const SqlCode write = code_of(results[at]) == SqlCode::kOk ? code_of(results[at + 1]) : SqlCode::kError;
      if (write != SqlCode::kOk || code_of(results[at + 2]) != SqlCode::kOk) refused = w;
    }
    if (refused < later.size()) {
      for (PGresult* r : results) PQclear(r);
      if (began != SqlCode::kOk) {
        in_tx_ = false;
        return began;
      }
      // Nothing after the refused write ran (the pipeline stopped there).
      Exec("ROLLBACK TO SAVEPOINT qv_later");
      Exec("RELEASE SAVEPOINT qv_later");
      later_writes_.assign(std::make_move_iterator(later.begin() + static_cast<std::ptrdiff_t>(refused)),
                           std::make_move_iterator(later.end()));
      if (FlushLaterWrites() != SqlCode::kOk) return AnswerDoomed();
      return ExecuteGuarded(call, res, commit);
    }
    const SqlCode savepoint = code_of(results[at]);
    const SqlCode statement = code_of(results[at + 1]);
    const std::string statement_error = error_;
    const SqlCode release = code_of(results[at + 2]);
    if (commit && statement == SqlCode::kOk && release == SqlCode::kOk) {
      // Committed with the write: what follows begins a new transaction,
      // and Commit answers this one's outcome.
      commit_ahead_code_ = CommitOutcome(results[at + 3]);
      commit_ahead_error_ = error_;
      committed_ahead_ = true;
      commit_with_next_write_ = false;
      begin_pending_ = true;
    }
    res = results[at + 1];
    for (size_t i = 0; i < results.size(); ++i)
      if (i != at + 1) PQclear(results[i]);
    if (began != SqlCode::kOk) {
      in_tx_ = false;
      PQclear(res);
      res = nullptr;
      return began;
    }
    if (savepoint != SqlCode::kOk) {
      KeepError(statement_error);
      return SqlCode::kError;
    }
    if (statement == SqlCode::kOk && release == SqlCode::kOk) return SqlCode::kOk;
    KeepError(statement_error);
    return FinishGuarded(statement == SqlCode::kOk ? SqlCode::kError : statement);
  }

  // After a statement under the savepoint "qv_stmt": released when it
  // succeeded, else rolled back to, keeping the statement's error text.
  SqlCode FinishGuarded(SqlCode code) {
    if (code == SqlCode::kOk) {
      Exec("RELEASE SAVEPOINT qv_stmt");
      return code;
    }
    std::string text = error_;
    Exec("ROLLBACK TO SAVEPOINT qv_stmt");
    Exec("RELEASE SAVEPOINT qv_stmt");
    KeepError(text);
    return code;
  }
  PGconn* conn() { return conn_; }
  const std::string& schema() const { return schema_; }

 private:
  // What PQexec and PQexecPrepared do, with the wait for the answer watched
  // (see AnswerWatch); null when nothing could be sent.
  PGresult* Query(const char* sql) {
    return PQsendQuery(conn_, sql) == 1 ? LastResult() : nullptr;
  }
  PGresult* QueryPrepared(const PreparedCall& c) {
    return PQsendQueryPrepared(conn_, c.name->c_str(), c.n, c.values, c.lengths, c.formats, 1) == 1 ? LastResult()
                                                                                                   : nullptr;
  }
  // A prepared call kept until it is sent (a read ahead, a write answered
  // later), owning its parameters.
  struct HeldCall {
    std::string key;
    std::string name;
    std::unique_ptr<BoundParams> params;
    int file = 0;
    bool takes_lock = false;
    PreparedCall Call() const {
      return {&name, params->Count(), params->values.data(), params->lengths.data(), params->formats.data()};
    }
  };
  // A read's answer that came ahead of it.
  struct AheadAnswer {
    std::string key;
    int file = 0;
    bool takes_lock = false;
    bool for_next = false;  // read behind a commit, for the next transaction
    int64_t file_key = 0;  // a locking read's first argument: the key of its file
    PGresult* res = nullptr;
  };
  // Keeps the answer `res` of `read` (rows: its own failures are not kept,
  // the read then runs again and meets them itself).
  void KeepAnswer(HeldCall read, PGresult* res, bool for_next = false) {
    if (!res || PQresultStatus(res) != PGRES_TUPLES_OK) {
      PQclear(res);
      return;
    }
    AheadAnswer answer{std::move(read.key), read.file, read.takes_lock, for_next, 0, res};
    if (read.takes_lock && !read.params->texts.empty())
      std::from_chars(read.params->texts[0].data(), read.params->texts[0].data() + read.params->texts[0].size(),
                      answer.file_key);
    answers_.push_back(std::move(answer));
  }
  // A locking read ahead nobody asked for gives back the lock it took.
  void ReleaseUnusedLock(const AheadAnswer& answer) {
    if (!answer.takes_lock || PQntuples(answer.res) < 1) return;
    const int taken_column = PQnfields(answer.res) - 1;
    if (PQftype(answer.res, 0) != kInt8 || PQftype(answer.res, taken_column) != kBool) return;
    if (!PQgetvalue(answer.res, 0, taken_column)[0]) return;
    const int64_t pos = static_cast<int64_t>(BigEndian(PQgetvalue(answer.res, 0, 0), 8));
    Owe(PgLocker::UnlockSql(answer.file_key, static_cast<int32_t>(pos)));
  }
  // The last result of the command sent, its earlier ones dropped.
  PGresult* LastResult() {
    ++round_trips_;

    watch_.Await(conn_);
    PGresult* last = nullptr;
    while (PGresult* r = PQgetResult(conn_)) {
      PQclear(last);
      last = r;
    }
    return last;
  }
  std::vector<std::string> Names(const char* sql, const std::vector<std::string>& values) {
    std::vector<std::string> out;
    SqlStatement* st = Prepare(sql, false);
    if (!st) return out;
    std::vector<SqlArg> args;
    for (const std::string& v : values) args.push_back(SqlArg::Text(v));
    if (st->Execute(args) == SqlCode::kOk)
      while (st->Next()) out.emplace_back(st->Bytes(0));
    st->Reset();
    return out;
  }

  PGconn* conn_;
  std::string schema_;
  std::string error_;
  std::string error_state_;
  bool in_tx_ = false;
  bool begin_pending_ = false;  // Begin() called, BEGIN not sent yet
  SqlCode begin_failure_ = SqlCode::kOk;
  int64_t round_trips_ = 0;
  std::vector<std::string> owed_;  // statements to send in front of the next one
  static constexpr int kLaterWriteAttempts = 4;  // as a caller tries a busy write
  bool answer_next_write_later_ = false;  // AnswerNextWriteLater asked, no guarded write since
  std::vector<HeldCall> later_writes_;   // writes to send in front of the next statement
  SqlCode doomed_ = SqlCode::kOk;         // a write answered later was refused
  std::string doomed_error_;
  bool commit_with_next_write_ = false;  // CommitWithNextWrite asked, not yet done
  bool committed_ahead_ = false;         // committed with a write, Commit not yet called
  SqlCode commit_ahead_code_ = SqlCode::kOk;
  std::string commit_ahead_error_;
  std::vector<HeldCall> ahead_;     // reads to send behind the next one
  std::vector<HeldCall> next_ahead_;  // reads for the next transaction, behind the commit
  std::vector<AheadAnswer> answers_; // their answers, until asked for or dropped
  AnswerWatch watch_;
  std::unordered_map<std::string, std::unique_ptr<PgStatement>> statements_;
  PgLocker locker_;
};

SqlCode PgStatement::Execute(std::span<const SqlArg> args) {
  Reset();
  const BoundParams params(args, false);
  const PgConnection::PreparedCall call{&name_, params.Count(), params.values.data(), params.lengths.data(),
                                        params.formats.data()};
  if (conn_->Doomed() != SqlCode::kOk && conn_->InTransaction()) return conn_->AnswerDoomed();
  SqlCode code;
  bool no_change = false;
  if (guarded_ && conn_->InTransaction() && conn_->TakeAnswerLater()) {
    // Sent with the next statement that waits; answered as done meanwhile.
    conn_->QueueLaterWrite(name_, args);
    changes_ = 1;
    row_ = -1;
    return SqlCode::kOk;
  }
  if (guarded_ && conn_->InTransaction() && conn_->CommitsWith(sql_)) {
    if (InsertsOneRow(sql_)) {
      // An insert adds its row or fails: it carries the commit as it is.
      code = conn_->ExecuteGuarded(call, res_, true);
    } else {
      PgStatement* carrier =
          static_cast<PgStatement*>(conn_->Prepare(PgConnection::FailingWithoutChange(sql_), false));
      const PgConnection::PreparedCall carried{carrier ? &carrier->name_ : &name_, call.n, call.values, call.lengths,
                                               call.formats};
      code = conn_->ExecuteGuarded(carried, res_, carrier != nullptr);
      // The division by zero of a write that changed no row: not a failure.
      no_change = carrier && code == SqlCode::kError && conn_->LastErrorState() == "22012";
      if (no_change) code = SqlCode::kOk;
    }
  } else if (guarded_ && conn_->InTransaction()) {
    code = conn_->ExecuteGuarded(call, res_);
  } else {
    // An answer read ahead holds with writes still to send: they are to
    // other files (a write drops what was read ahead of its file).
    if (conn_->HasReadsAhead()) res_ = conn_->TakeReadAhead(params.Key(name_));
    if (!res_ && conn_->HasLaterWrites() && conn_->FlushLaterWrites() != SqlCode::kOk) return conn_->AnswerDoomed();
    if (!res_) res_ = conn_->ExecPrepared(call);
    // No result at all: the BEGIN in front failed, or nothing could be sent.
    code = res_ || conn_->BeginFailure() == SqlCode::kOk ? conn_->Check(res_) : conn_->BeginFailure();
  }
  changes_ = 0;
  if (code == SqlCode::kOk && !no_change && res_) {
    const char* t = PQcmdTuples(res_);
    if (t && *t) std::from_chars(t, t + std::strlen(t), changes_);
  }
  if (code != SqlCode::kOk && res_) {
    PQclear(res_);
    res_ = nullptr;
  }
  row_ = -1;
  return code;
}

void PgLocker::LockingReadArgs(int file, std::vector<SqlArg>& args) const {
  args.push_back(SqlArg::Int(Fnv32(conn_->schema() + "/" + std::to_string(file))));
}

void PgLocker::WriteGuardArgs(int file, int64_t pos, std::vector<SqlArg>& args) const {
  LockingReadArgs(file, args);
  args.push_back(SqlArg::Int(static_cast<int32_t>(pos)));
}

int PgLocker::Ask(const char* sql, int file, int64_t pos, std::string* error) {
  SqlStatement* st = conn_->Prepare(sql, false);
  if (!st) {
    if (error) *error = conn_->LastError();
    return -1;
  }
  std::vector<SqlArg> args;
  WriteGuardArgs(file, pos, args);
  int answer = -1;
  if (st->Execute(args) == SqlCode::kOk && st->Next()) answer = st->Int(0) ? 1 : 0;
  else if (error) *error = conn_->LastError();
  st->Reset();
  return answer;
}

int16_t PgLocker::Lock(int file, int64_t pos, std::string& error) {
  int a = Ask("SELECT pg_try_advisory_lock(?::int4, ?::int4)", file, pos, &error);
  return a < 0 ? kRsIoError : (a ? kRsOk : kRsRecordLocked);
}

void PgLocker::DeferUnlocks(bool defer) {
  defer_unlocks_ = defer;
  // Releases still owed go now: nothing may stay locked while nobody sends.
  if (!defer) conn_->SendOwed();
}

void PgLocker::Unlock(int file, int64_t pos) {
  if (!defer_unlocks_) {
    Ask("SELECT pg_advisory_unlock(?::int4, ?::int4)", file, pos, nullptr);
    return;
  }
  // Nobody waits for the release: it goes with the next statement.  The keys
  // are numbers the locker makes, written into the text.
  std::vector<SqlArg> keys;
  WriteGuardArgs(file, pos, keys);
  conn_->Owe(UnlockSql(keys[0].i, keys[1].i));
}

bool PgLocker::HeldByOther(int file, int64_t pos) {
  // A shared lock is refused only while another session holds the record
  // exclusively; outside a transaction it ends with the statement.
  return Ask("SELECT pg_try_advisory_xact_lock_shared(?::int4, ?::int4)", file, pos, nullptr) == 0;
}

}  // namespace

std::unique_ptr<SqlConnection> OpenPgStore(const PgTarget& t, std::string& error) {
  std::string port = std::to_string(t.port);
  const char* keys[] = {"host", "port", "user", "password", "dbname", "connect_timeout",
                        "application_name", "client_encoding", nullptr};
  const char* vals[] = {t.host.c_str(), port.c_str(), t.user.c_str(), t.password.c_str(),
                        t.database.c_str(), "5", "qorvan-recordstore", "UTF8", nullptr};
  PGconn* c = PQconnectdbParams(keys, vals, 0);
  if (!c || PQstatus(c) != CONNECTION_OK) {
    error = c ? PQerrorMessage(c) : "libpq: out of memory";
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
    PQfinish(c);
    return nullptr;
  }
  // The server's notices ("schema already exists, skipping") are for a
  // person at a console; libpq would print them on standard error.
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  auto conn = std::make_unique<PgConnection>(c, t.schema);
  if (!t.create_schema) {
    if (conn->SchemaExists()) return conn;
    error = "Lo schema " + t.schema + " non esiste nel database " + t.database;
    return nullptr;
  }
  // Two workstations may create the schema at the same moment: the loser's
  // unique violation is harmless, so try once more.
  std::string create = "CREATE SCHEMA IF NOT EXISTS " + QuoteIdentifier(t.schema);
  if (conn->Exec(create) != SqlCode::kOk && conn->Exec(create) != SqlCode::kOk) {
    error = conn->LastError();
    return nullptr;
  }
  return conn;
}

}  // namespace qorvan::platform
