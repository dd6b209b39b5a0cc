// The log of the embedded store is SQLite's own: the transactions a process
// committed before it was killed are all found by plain SQLite, which
// recovers them from the log: small ones, one that logs hundreds of pages at
// its commit, and one large enough for SQLite to log some of its pages
// before the commit and to rewrite them in the log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/recordstore/sqlite_store.h"

namespace qorvan::platform::testing {
namespace {

constexpr int kSmallTransactions = 300;
constexpr int kLargeRows = 400;
constexpr int kFirstSpilled = kSmallTransactions + kLargeRows;

std::string Value(int row, char fill) { return std::to_string(row) + std::string(300, fill); }

SqlCode InsertOrUpdate(SqlConnection& c, const char* sql, int row, char fill) {
  SqlStatement* st = c.Prepare(sql, false);
  if (!st) return SqlCode::kError;
  const std::string value = Value(row, fill);
  const SqlArg args[] = {SqlArg::Blob(value), SqlArg::Int(row)};
  const SqlCode code = st->Execute(args);
  st->Reset();
  return code;
}

// In the child process: commits the transactions, says 'y' on `fd`, waits.
int CommitAndWait(const std::string& path, int fd) {
  std::string error;
  std::unique_ptr<SqlConnection> c = OpenSqliteStore(path, error);
  if (!c || !ConfigureSqliteStore(*c, error)) return 2;
  if (c->Exec("CREATE TABLE t(pos INTEGER PRIMARY KEY, v BLOB)") != SqlCode::kOk) return 3;
  const char* insert = "INSERT INTO t(v, pos) VALUES(?, ?)";
  const char* update = "UPDATE t SET v = ? WHERE pos = ?";
  for (int row = 0; row < kSmallTransactions; ++row) {
    if (c->Begin() != SqlCode::kOk || InsertOrUpdate(*c, insert, row, 'a') != SqlCode::kOk ||
        c->Commit() != SqlCode::kOk)
      return 4;
  }
  // Every page of this one goes to the log at its commit.
  if (c->Begin() != SqlCode::kOk) return 5;
  for (int row = kSmallTransactions; row < kFirstSpilled; ++row)
    if (InsertOrUpdate(*c, insert, row, 'b') != SqlCode::kOk) return 6;
  if (c->Commit() != SqlCode::kOk) return 7;
  // A page cache of a few pages: this one spills pages to the log and
  // changes them again before it commits.
  if (c->Exec("PRAGMA cache_size=8") != SqlCode::kOk || c->Begin() != SqlCode::kOk) return 8;
  for (int row = kFirstSpilled; row < kFirstSpilled + kLargeRows; ++row)
    if (InsertOrUpdate(*c, insert, row, 'c') != SqlCode::kOk) return 9;
  for (int row = kFirstSpilled; row < kFirstSpilled + kLargeRows; ++row)
    if (InsertOrUpdate(*c, update, row, 'd') != SqlCode::kOk) return 10;
  if (c->Commit() != SqlCode::kOk) return 11;
  const char ready = 'y';
  if (write(fd, &ready, 1) != 1) return 12;
  for (;;) pause();
}

class SqliteLog : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-sqlite-log-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string folder_;
};

TEST_F(SqliteLog, TransactionsCommittedBeforeAKillAreRecoveredByPlainSqlite) {
  const std::string path = folder_ + "/store.db";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    _exit(CommitAndWait(path, fds[1]));
  }
  close(fds[1]);
  char ready = 0;
  const bool committed = read(fds[0], &ready, 1) == 1 && ready == 'y';
  close(fds[0]);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(committed) << "the child ended with " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  ASSERT_GT(std::filesystem::file_size(path + "-wal"), 0u) << "the transactions are in the log";

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT pos, v FROM t ORDER BY pos", -1, &st, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  int rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const int row = sqlite3_column_int(st, 0);
    const std::string value(static_cast<const char*>(sqlite3_column_blob(st, 1)),
                            static_cast<size_t>(sqlite3_column_bytes(st, 1)));
    EXPECT_EQ(row, rows);
    const char fill = row < kSmallTransactions ? 'a' : row < kFirstSpilled ? 'b' : 'd';
    EXPECT_EQ(value, Value(row, fill)) << "row " << row;
    ++rows;
  }
  sqlite3_finalize(st);
  EXPECT_EQ(rows, kFirstSpilled + kLargeRows);
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
  sqlite3_finalize(st);
  sqlite3_close(db);
}

}  // namespace
}  // namespace qorvan::platform::testing
