// The retries of insert (85), update and delete (80, 85), shown with the real
// store behind a fault-injection wrapper that answers chosen operation codes
// with a chosen status.
#include "archive_fixture.h"
#include "framework/archive/keyed_operations.h"
#include "framework/records/area_operations.h"
#include "framework/util/run_folders.h"
#include "platform/recordstore/record_store.h"
#include "tests/support/forwarding_store.h"

namespace qorvan::testing {
namespace {

// Replaces ArchiveTest's store with a fault-injection wrapper around a fresh store. It then
// inserts A001 and keeps its position for the update and delete cases.
class RetryTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    // An ASSERT in the base SetUp returns only from that function, so this stops the derived setup
    // after a skip or a fatal failure.
    if (IsSkipped() || HasFatalFailure()) return;
    platform::RecordStore* real = GetRecordStore();
    auto inner = platform::CreateRecordStore();
    // The fresh store takes the real one's database name, archive, user, process id and program
    // path before Initialize.
    inner->SetPartialNameDB(real->PartialNameDB());
    inner->SetSys_NumArc(real->Sys_NumArc());
    inner->SetSys_UserNumber(real->Sys_UserNumber());
    inner->SetSys_ProcessId(real->Sys_ProcessId());
    inner->SetPathProgramma(real->PathProgramma());
    // Files open on the old store are closed before it is replaced.
    CloseAllFiles();
    auto faulty = std::make_unique<FaultInjectionStore>(std::move(inner));
    ASSERT_EQ(faulty->Initialize("D:\\QORVAN", "CER", "QVD"), 0) << faulty->TextERRORSQL();
    faulty_ = faulty.get();
    SetRecordStoreForTesting(std::move(faulty));
    // Loaded again after the swap, as ArchiveTest::SetUp did after InitRecordStore.
    LoadCodCampi(ProgramFolder(), "CODCAMPIQVD");
    ASSERT_EQ(Insert(1, Record1("A001", "uno")), 0);
    std::string key_out;
    SetCurrentTable(1);
    ASSERT_EQ(ReadEqual(position_, 1, "A001", key_out), 0);
    ASSERT_TRUE(TakeBoxes().empty());
  }
  FaultInjectionStore* faulty_ = nullptr;
  std::string position_;
};

TEST_P(RetryTest, InsertRefusedFourTimesWithALockedFileReturns85) {
  // The Calls checks count from zero after Reset; the insert made in SetUp is not counted.
  faulty_->Reset();
  faulty_->Fail(2, 85);
  EXPECT_EQ(Insert(1, Record1("A002", "due")), 85);
  // Status 85 on insert is tried four times in all, then returned and reported in one box.
  EXPECT_EQ(faulty_->Calls(2), 4);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"90016|1|2|85\r\nfault injected"});
}

TEST_P(RetryTest, InsertFailingOtherwiseIsNotRetried) {
  faulty_->Reset();
  faulty_->Fail(2, 2);
  EXPECT_EQ(Insert(1, Record1("A002", "due")), 2);
  // Any other failing status returns after the first call.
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
    // Operation 23 rereads by position between each pair of attempts: four attempts give three
    // rereads.
    EXPECT_EQ(faulty_->Calls(23), 3);
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"90016|1|" + std::to_string(c.op) + "|" +
                                                    std::to_string(c.status) + "\r\nfault injected"});
  }
  faulty_->Reset();
  std::string key_out;
  EXPECT_EQ(UpdateRecord(position_, 1, key_out), 0);
  // A success on the first try needs no reread.
  EXPECT_EQ(faulty_->Calls(23), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, RetryTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         BackendName);

}  // namespace
}  // namespace qorvan::testing
