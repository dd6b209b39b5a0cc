// Shared fixture of the record store tests: a temporary workstation (system
// root, drive D), a small dictionary of its own (FIL_/IND_ of CER and QVD,
// CODCAMPIQVD.XML), and the backend under test: SQLite, or PostgreSQL when
// QV_PG_HOST names a server (skipped without one, failed under CI=true).
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/recordstore/record_store.h"
#include "tests/support/backend.h"

namespace qorvan::platform::testing {

using ::qorvan::testing::Backend;
using ::qorvan::testing::BackendName;

inline constexpr int kFileArc = 1;  // ARC, key 0 unique code(1,4), key 1 dup name(5,10) upper-cased
inline constexpr int kFileTab = 2;  // TAB, key 0 unique code(1,4)
inline constexpr int kFileTmp = 3;  // TMP "WRKxx.DAT", key 0 dup code(1,4)
inline constexpr int kRecLen = 40;

// A record of file 1/2/3: code (4), name (10), amount (double at 21), year
// (int16 at 29), the rest blanks.
std::string Record(const std::string& code, const std::string& name, double amount = 0, int year = 0);

struct Reply {
  int16_t status = 0;
  std::string data;
  std::string key;
  int32_t len = 0;
};

class StoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new service on this test's database (PartialNameDB of the test).
  std::unique_ptr<RecordStore> NewStore(const std::string& archive = "001", int16_t user = 1);
  // Opens a file (create first, as the framework does).
  std::string Open(RecordStore& s, int file);
  Reply Call(RecordStore& s, int16_t op, std::string& blk, int key_number,
             const std::string& key = "", const std::string& data = "", int32_t len = 256);
  Reply Insert(RecordStore& s, std::string& blk, const std::string& record);
  static int64_t PosOf(const std::string& blk);
  static std::string PosBytes(int64_t pos);
  // Runs this test program as a child doing `action` (see store_child.cpp);
  // returns its pid once it wrote its ready file, or -1.
  int SpawnChild(const std::string& action, const std::string& arg);
  std::string ChildFile(const std::string& name) const;

  std::string sysroot_;
  std::string partial_;
  Backend backend_ = Backend::kSqlite;
  std::unique_ptr<RecordStore> store_;
};

std::string TestProgramFolder();  // "D:\PROG"
std::string TestRoot();           // "D:\MERA-STD"
// Sets up the system root at `sysroot` for `backend` (dictionary files,
// ServerConfig.ini).  False when the backend is not available.
bool PrepareWorkstation(const std::string& sysroot, Backend backend);

}  // namespace qorvan::platform::testing
