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
#include "tests/support/forwarding_store.h"
#include "framework/util/framework_hooks.h"

namespace qorvan::testing {
namespace {

using platform::RecordStore;

// Delegates everything to the real store, except the first read "less than
// 99999" (payees) and "less than 9999" (declarations), which answer end of
// file as if the table were empty below the top.
class RacingStore : public ForwardingStore {
 public:
  using ForwardingStore::ForwardingStore;

  int16_t Dispatch(int16_t op, std::string& blk, std::string& data, int32_t& len, std::string& key,
                   int16_t key_len, int16_t key_number) override {
    if ((op == platform::kOpGetLessThan || op == platform::kOpGetLessThan + platform::kOpKeyOnly) && (key == "99999" || key == "9999") && faked_.insert(key).second)
      return platform::kRsEndOfFile;
    return ForwardingStore::Dispatch(op, blk, data, len, key, key_len, key_number);
  }

 private:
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
