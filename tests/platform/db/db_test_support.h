// Shared by the database tests (header only): a temporary system root with
// the project's ODBC driver registry, and the servers started by .ci/run
// (QV_PG_* and QV_MARIADB_*).  A test that needs a server skips when it is
// not configured or not reachable, and fails instead under CI=true.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/db/connection.h"
#include "platform/db/odbc_registry.h"

namespace qorvan::testing_db {

struct ServerParams {
  std::string name;  // "PostgreSQL" / "MariaDB"
  std::string host, port, user, password, db;
  bool configured = false;
};

inline std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

inline bool UnderCi() { return Env("CI") == "true"; }

inline ServerParams PgParams() {
  ServerParams p{"PostgreSQL", Env("QV_PG_HOST"), Env("QV_PG_PORT"), Env("QV_PG_USER"),
                 Env("QV_PG_PASSWORD"), Env("QV_PG_DB"), false};
  p.configured = !p.host.empty() && !p.port.empty();
  return p;
}

inline ServerParams MariaDbParams() {
  ServerParams p{"MariaDB", Env("QV_MARIADB_HOST"), Env("QV_MARIADB_PORT"), Env("QV_MARIADB_USER"),
                 Env("QV_MARIADB_PASSWORD"), Env("QV_MARIADB_DB"), false};
  p.configured = !p.host.empty() && !p.port.empty();
  return p;
}

// ODBC connection string to a database of the server (the driver names the
// system's own strings use).
inline std::string OdbcString(const ServerParams& p, const std::string& database) {
  if (p.name == "PostgreSQL") {
    return "DRIVER={PostgreSQL Unicode};SERVER=" + p.host + ";PORT=" + p.port + ";DATABASE=" +
           database + ";UID=" + p.user + ";PWD=" + p.password;
  }
  return "DRIVER={MySQL ODBC 5.3 Unicode Driver};SERVER=" + p.host + ";PORT=" + p.port +
         ";DATABASE=" + database + ";USER=" + p.user + ";PASSWORD=" + p.password;
}

// Empty when the server answers, else why not.
inline std::string Unreachable(const ServerParams& p) {
  if (!p.configured) return p.name + " not configured (start it with .ci/run or its .ci/services script)";
  platform::db::Connection c;
  c.SetConnectionString(OdbcString(p, p.db));
  platform::db::DbStatus s = c.Open();
  if (!s.ok) return p.name + " not reachable: " + s.description;
  return "";
}

// Skips (or fails under CI=true) the current test when the server is not there.
#define QV_REQUIRE_SERVER(params)                                               \
  do {                                                                          \
    std::string why_ = ::qorvan::testing_db::Unreachable(params);               \
    if (!why_.empty()) {                                                        \
      if (::qorvan::testing_db::UnderCi()) FAIL() << why_;                      \
      GTEST_SKIP() << why_;                                                     \
    }                                                                           \
  } while (0)

// One temporary system root for the whole test program (unixODBC takes the
// driver registry folder once per process), with the driver registry in it.
class TempSystemRoot : public ::testing::Environment {
 public:
  void SetUp() override {
    odbcsysini_preset_ = std::getenv("ODBCSYSINI") != nullptr;
    char tmpl[] = "/tmp/qorvan-dbtest.XXXXXX";
    root_ = mkdtemp(tmpl);
    setenv("QORVAN_SYSROOT", root_.c_str(), 1);
    ASSERT_TRUE(platform::db::WriteOdbcDriverRegistry());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::string& root() const { return root_; }
  // The administrator's ODBCSYSINI was set before the tests ran (then it is kept).
  bool odbcsysini_preset() const { return odbcsysini_preset_; }

 private:
  std::string root_;
  bool odbcsysini_preset_ = false;
};

inline TempSystemRoot* g_system_root = nullptr;

// Registers the environment; call from one static initializer per test program.
inline bool RegisterTempSystemRoot() {
  g_system_root = new TempSystemRoot();
  ::testing::AddGlobalTestEnvironment(g_system_root);
  return true;
}

}  // namespace qorvan::testing_db
