// New payee and declaration numbers are the highest code plus one, taken
// under the table's numbering hold; when a writer that takes no hold (another
// program of the suite) takes the same number in between, the record is
// numbered again instead of being lost.  The race is made
// exact here: the import runs in a child of this test, on the real record
// store of the installation seen through a wrapper whose first numbering read
// answers "nothing below" although code 1 exists, so the number the driver
// computes is already taken when it writes.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "app/key_hook.h"
#include "app/import_driver.h"
#include "app/startup_hook.h"
#include "framework/archive/keyed_operations.h"
#include "framework/users/user_management.h"
#include "framework/util/system_utilities.h"
#include "import_fixture.h"
#include "platform/recordstore/record_store.h"
#include "platform/sysroot.h"
#include "platform/system.h"
#include "framework/util/framework_hooks.h"

namespace qorvan::testing {
namespace {

using platform::RecordStore;

// Delegates everything to the real store, except the first read "less than
// 99999" (payees) and "less than 9999" (declarations), which answer end of
// file as if the table were empty below the top.
class RacingStore : public RecordStore {
 public:
  explicit RacingStore(std::unique_ptr<RecordStore> inner) : inner_(std::move(inner)) {}

  int16_t Initialize(const std::string& root, const std::string& cer, const std::string& code) override {
    return inner_->Initialize(root, cer, code);
  }
  int16_t MyBtrCall_OpenExt(int16_t file, int16_t mode, std::string& blk) override {
    return inner_->MyBtrCall_OpenExt(file, mode, blk);
  }
  int16_t MyBtrCall_CreateExt(int16_t file, bool replace, std::string& blk) override {
    return inner_->MyBtrCall_CreateExt(file, replace, blk);
  }
#define QV_FORWARD(name)                                                                                   \
  int16_t MyBtrCall_##name(int16_t op, std::string& blk, std::string& data, int32_t& len, std::string& key, \
                           int16_t key_len, int16_t key_number) override {                                \
    return inner_->MyBtrCall_##name(op, blk, data, len, key, key_len, key_number);                        \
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
    if ((op == 10 || op == 60) && (key == "99999" || key == "9999") && faked_.insert(key).second)
      return platform::kRsEndOfFile;
    return inner_->Dispatch(op, blk, data, len, key, key_len, key_number);
  }
  int16_t HoldNumbering(const std::string& blk) override { return inner_->HoldNumbering(blk); }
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
  bool SQLHelper_GetPosBlk(const std::string& blk, int16_t table, std::string& archive,
                           std::string& history) override {
    return inner_->SQLHelper_GetPosBlk(blk, table, archive, history);
  }
  bool SQLHelper_Delete(int16_t table, const std::string& statement, platform::SqlBuilder& builder) override {
    return inner_->SQLHelper_Delete(table, statement, builder);
  }
  int64_t SQLHelper_GetCountResult(int16_t table, const std::string& statement,
                                   platform::SqlBuilder& builder) override {
    return inner_->SQLHelper_GetCountResult(table, statement, builder);
  }

 private:
  std::unique_ptr<RecordStore> inner_;
  std::set<std::string> faked_;
};

// Runs the import of C:\EXP for user 5 in a child of this test, as the
// process entry does, on the racing store.  Returns the child's exit status.
int RunRacingImport(const std::string& root) {
  pid_t pid = fork();
  if (pid == 0) {
    int err = open((root + "/race.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    if (chdir(platform::HostPath("C:\\MERA-STD\\2023\\CU-2023").c_str()) != 0) _exit(126);
    char* argv[] = {const_cast<char*>("qorvan"), const_cast<char*>("C"),  const_cast<char*>("D"),
                    const_cast<char*>("C:\\EXP"), const_cast<char*>("1"), const_cast<char*>("0"),
                    const_cast<char*>("5"),      nullptr};
    SetProcessCommandLine(7, argv);
    InstallRunHooks();
    InstallArchiveHooks();
    InstallApplicationHooks();
    Hooks().archive_folder = [](const std::string& n) { return GetArchiveFolder(n); };

    auto inner = platform::CreateRecordStore();
    inner->SetPartialNameDB("qxstudio");
    inner->SetSys_NumArc("001");
    inner->SetSys_UserNumber(5);
    inner->SetSys_ProcessId(static_cast<int32_t>(platform::ProcessId()));
    inner->SetPathProgramma("C:\\MERA-STD\\2023\\CU-2023");
    if (inner->Initialize("D:\\MERA-STD", "CER", "QVD") != 0) _exit(125);
    SetRecordStoreForTesting(std::make_unique<RacingStore>(std::move(inner)));

    const int outcome = RunImport();
    if (CountPosBlk() > 0) CloseAllFiles();
    EndProgramRun(0);
    _exit(outcome);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

InputRecord Cover(const std::string& tax, const std::string& surname) {
  InputRecord r = AnaRecord();
  r.Put(4, 16, tax).Put(21, 1, "0").Put(303, 20, surname).Put(323, 20, "ANNA");
  return r;
}

InputRecord Payee(const std::string& tax, const std::string& surname) {
  InputRecord r = PercRecord();
  r.Put(4, 16, tax).Put(44, 1, "0").Put(46, 41, surname).Put(87, 18, "ANNA");
  return r;
}

TEST_P(ImportTest, ANumberTakenInBetweenIsTakenAgainInsteadOfLosingTheRecord) {
  // Code 1 of both tables belongs to somebody else already.
  WriteInput("CU-ANA", InputFile({Cover("BNCNNA80A41F205X", "BIANCO")}));
  WriteInput("PERC-ANA", InputFile({Payee("BNCNNA80A41F205X", "BIANCO")}));
  ProcessResult first = RunImport(5);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::vector<DumpRecord> covers_before = Dump("001");
  const std::vector<DumpRecord> payees_before = Dump("004");
  ASSERT_EQ(covers_before.size(), 1u);
  ASSERT_EQ(payees_before.size(), 1u);

  RemoveInputs();
  WriteInput("CU-ANA", InputFile({Cover("NREMRA85C50H501K", "NERO")}));
  WriteInput("PERC-ANA", InputFile({Payee("NREMRA85C50H501K", "NERO")}));
  ASSERT_EQ(RunRacingImport(root_), 0) << std::ifstream(root_ + "/race.err").rdbuf();

  std::vector<std::string> report = ReportLines(5);
  ASSERT_EQ(report.size(), 8u);
  EXPECT_EQ(report[6], TransferredLine(" 0002 ", "NREMRA85C50H501K", "A "));
  EXPECT_EQ(report[7], TransferredLine(" 00002", "NREMRA85C50H501K", "P "));

  std::vector<DumpRecord> covers = Dump("001");
  ASSERT_EQ(covers.size(), 2u);
  EXPECT_EQ(covers[0].image, covers_before[0].image) << "the other workstation's declaration is untouched";
  EXPECT_EQ(covers[1].Text(24, 4), "0002");
  EXPECT_EQ(covers[1].Text(886, 20), std::string("NERO") + std::string(16, ' '));
  std::vector<DumpRecord> payees = Dump("004");
  ASSERT_EQ(payees.size(), 2u);
  EXPECT_EQ(payees[0].image, payees_before[0].image);
  EXPECT_EQ(payees[1].Text(24, 5), "00002");
  EXPECT_EQ(payees[1].Text(252, 4), "NERO");
}

}  // namespace
}  // namespace qorvan::testing
