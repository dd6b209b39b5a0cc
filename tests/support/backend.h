// The record-store backends a test suite runs over (one TEST_P suite over
// both, as RocksDB runs one suite over several environments), their names in
// the tests' names, and the one rule for a test that needs a server of the
// tests: skipped with the reason when it is not set up or does not answer,
// failed under CI=true, where .ci/run always starts it.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "tests/support/workstation.h"

namespace qorvan::testing {

enum class Backend { kSqlite, kPostgres };

// "Sqlite" / "Postgres", the suffix of the tests' names.
inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kSqlite ? "Sqlite" : "Postgres";
}

inline bool UnderCi() { return Env("CI") == "true"; }

}  // namespace qorvan::testing

// Ends the test unless `available` (a condition, with the text `why` saying
// what is missing): skipped, or failed under CI=true.
#define QV_REQUIRE(available, why)                                     \
  do {                                                                 \
    if (!(available)) {                                                \
      if (::qorvan::testing::UnderCi()) FAIL() << (why);              \
      GTEST_SKIP() << (why);                                           \
    }                                                                  \
  } while (false)

// Ends the test unless the PostgreSQL server of the tests (QV_PG_*) answers.
#define QV_REQUIRE_POSTGRES()                                          \
  do {                                                                 \
    std::string qv_why;                                                \
    QV_REQUIRE(::qorvan::testing::PgReachable(qv_why), qv_why);        \
  } while (false)
