// The retries of insert (85), update and delete (80, 85), shown with a store
// that forwards to the real one but answers chosen operation codes with a
// chosen status: a fault injected into the service, not a stand-in for it.
#include <map>

#include "archive_fixture.h"
#include "framework/archive/keyed_operations.h"
#include "framework/records/area_operations.h"
#include "framework/util/run_folders.h"
#include "platform/recordstore/record_store.h"

namespace qorvan::testing {
namespace {

class FaultyStore : public platform::RecordStore {
 public:
  explicit FaultyStore(std::unique_ptr<platform::RecordStore> inner) : inner_(std::move(inner)) {}

  void Fail(int16_t op, int16_t status) { failures_[op] = status; }
  void Reset() {
    failures_.clear();
    calls_.clear();
  }
  int Calls(int16_t op) const {
    auto it = calls_.find(op);
    return it == calls_.end() ? 0 : it->second;
  }

  int16_t Initialize(const std::string& root, const std::string& cer, const std::string& proc) override {
    return Keep(inner_->Initialize(root, cer, proc));
  }
  int16_t MyBtrCall_OpenExt(int16_t file, int16_t mode, std::string& blk) override {
    return Keep(inner_->MyBtrCall_OpenExt(file, mode, blk));
  }
  int16_t MyBtrCall_CreateExt(int16_t file, bool flag, std::string& blk) override {
    return Keep(inner_->MyBtrCall_CreateExt(file, flag, blk));
  }
#define QV_FORWARD(name)                                                                               \
  int16_t MyBtrCall_##name(int16_t op, std::string& blk, std::string& data, int32_t& len, std::string& key, \
                           int16_t key_len, int16_t key_number) override {                                \
    return Keep(inner_->MyBtrCall_##name(op, blk, data, len, key, key_len, key_number));                   \
  }
  QV_FORWARD(Close)
  QV_FORWARD(Insert)
  QV_FORWARD(Update)
  QV_FORWARD(Delete)
  QV_FORWARD(GetEqual)
  QV_FORWARD(GetNext)
  QV_FORWARD(GetPrevious)
  QV_FORWARD(GetGreater)
  QV_FORWARD(GetGreaterOrEqual)
  QV_FORWARD(GetLessThan)
  QV_FORWARD(GetLessOrEqual)
  QV_FORWARD(GetFirst)
  QV_FORWARD(GetLast)
  QV_FORWARD(BeginTransaction)
  QV_FORWARD(EndTransaction)
  QV_FORWARD(AbortTransaction)
  QV_FORWARD(GetPosition)
  QV_FORWARD(GetDirect)
  QV_FORWARD(Unlock)
  QV_FORWARD(GetNextExt)
  QV_FORWARD(InsertExt)
#undef QV_FORWARD

  int16_t Dispatch(int16_t op, std::string& blk, std::string& data, int32_t& len, std::string& key,
                   int16_t key_len, int16_t key_number) override {
    ++calls_[op];
    auto it = failures_.find(op);
    if (it != failures_.end()) {
      text_error_sql_ = "fault injected";
      return it->second;
    }
    return Keep(inner_->Dispatch(op, blk, data, len, key, key_len, key_number));
  }
  int16_t HoldNumbering(const std::string& blk) override { return Keep(inner_->HoldNumbering(blk)); }
  void DeleteFromTabTmp(bool all) override { inner_->DeleteFromTabTmp(all); }
  void Dispose() override { inner_->Dispose(); }
  bool LoadCodCampiAlternativo(const std::string& path, const std::string& name) override {
    return inner_->LoadCodCampiAlternativo(path, name);
  }
  bool ReadInfoCampoByProgrApplicativo(platform::FieldInfo& info, const std::string& table,
                                       const std::string& start) override {
    return inner_->ReadInfoCampoByProgrApplicativo(info, table, start);
  }
  bool ReadInfoCampoApplicativo(platform::FieldInfo& info, const std::string& code) override {
    return inner_->ReadInfoCampoApplicativo(info, code);
  }
  std::unique_ptr<platform::SqlBuilder> SQLHelper_GetObject(int16_t table, bool distinct, int32_t top,
                                                            const platform::SelectColumns* columns) override {
    return inner_->SQLHelper_GetObject(table, distinct, top, columns);
  }
  std::unique_ptr<platform::SelectColumns> SQLHelperSelectColumns_GetObject() override {
    return inner_->SQLHelperSelectColumns_GetObject();
  }
  std::string GetTabCompleteName(int16_t table) override { return inner_->GetTabCompleteName(table); }
  bool SQLHelper_GetPosBlk(const std::string& blk, int16_t table, std::string& arc, std::string& hist) override {
    return inner_->SQLHelper_GetPosBlk(blk, table, arc, hist);
  }
  bool SQLHelper_Delete(int16_t table, const std::string& statement, platform::SqlBuilder& builder) override {
    return inner_->SQLHelper_Delete(table, statement, builder);
  }
  int64_t SQLHelper_GetCountResult(int16_t table, const std::string& statement,
                                   platform::SqlBuilder& builder) override {
    return inner_->SQLHelper_GetCountResult(table, statement, builder);
  }

 private:
  int16_t Keep(int16_t status) {
    text_error_sql_ = inner_->TextERRORSQL();
    return status;
  }
  std::unique_ptr<platform::RecordStore> inner_;
  std::map<int16_t, int16_t> failures_;
  std::map<int16_t, int> calls_;
};

class RetryTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    platform::RecordStore* real = GetRecordStore();
    auto inner = platform::CreateRecordStore();
    inner->SetPartialNameDB(real->PartialNameDB());
    inner->SetSys_NumArc(real->Sys_NumArc());
    inner->SetSys_UserNumber(real->Sys_UserNumber());
    inner->SetSys_ProcessId(real->Sys_ProcessId());
    inner->SetPathProgramma(real->PathProgramma());
    CloseAllFiles();
    auto faulty = std::make_unique<FaultyStore>(std::move(inner));
    ASSERT_EQ(faulty->Initialize("D:\\QORVAN", "CER", "QVD"), 0) << faulty->TextERRORSQL();
    faulty_ = faulty.get();
    SetRecordStoreForTesting(std::move(faulty));
    LoadCodCampi(ProgramFolder(), "CODCAMPIQVD");
    ASSERT_EQ(Insert(1, Record1("A001", "uno")), 0);
    std::string key_out;
    SetCurrentTable(1);
    ASSERT_EQ(ReadEqual(position_, 1, "A001", key_out), 0);
    ASSERT_TRUE(TakeBoxes().empty());
  }
  FaultyStore* faulty_ = nullptr;
  std::string position_;
};

TEST_P(RetryTest, InsertRefusedFourTimesWithALockedFileReturns85) {
  faulty_->Reset();
  faulty_->Fail(2, 85);
  EXPECT_EQ(Insert(1, Record1("A002", "due")), 85);
  EXPECT_EQ(faulty_->Calls(2), 4);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"90016|1|2|85\r\nfault injected"});
}

TEST_P(RetryTest, InsertFailingOtherwiseIsNotRetried) {
  faulty_->Reset();
  faulty_->Fail(2, 2);
  EXPECT_EQ(Insert(1, Record1("A002", "due")), 2);
  EXPECT_EQ(faulty_->Calls(2), 1);
}

TEST_P(RetryTest, UpdateAndDeleteRereadByPositionBetweenAttempts) {
  struct Case {
    int16_t op;
    int16_t status;
  } cases[] = {{3, 80}, {3, 85}, {4, 80}, {4, 85}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.op) + "/" + std::to_string(c.status));
    faulty_->Reset();
    faulty_->Fail(c.op, c.status);
    std::string key_out;
    int16_t st = c.op == 3 ? UpdateRecord(position_, 1, key_out) : DeleteRecord(position_, 1);
    EXPECT_EQ(st, c.status);
    EXPECT_EQ(faulty_->Calls(c.op), 4);
    EXPECT_EQ(faulty_->Calls(23), 3);
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"90016|1|" + std::to_string(c.op) + "|" +
                                                    std::to_string(c.status) + "\r\nfault injected"});
  }
  faulty_->Reset();
  std::string key_out;
  EXPECT_EQ(UpdateRecord(position_, 1, key_out), 0);
  EXPECT_EQ(faulty_->Calls(23), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, RetryTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return info.param == Backend::kSqlite ? std::string("Sqlite") : std::string("Postgres");
                         });

}  // namespace
}  // namespace qorvan::testing
