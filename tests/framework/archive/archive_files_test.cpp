// Archive files: the store's start, the run folders, open on first use and
// again after a failed open, physical names, the archive number, a database
// that cannot be reached.
#include <filesystem>

#include "archive_fixture.h"
#include "framework/archive/keyed_operations.h"
#include "framework/records/area_operations.h"
#include "framework/users/registry_access.h"
#include "framework/util/run_context.h"
#include "framework/util/run_folders.h"
#include "platform/fs.h"
#include "platform/lockfile.h"
#include "platform/recordstore/record_store.h"
#include "platform/sysroot.h"
#include "platform/system.h"
#include "framework/util/framework_hooks.h"

namespace qorvan::testing {
namespace {

// After the fixture's start every listed run folder must exist, and the store must carry the
// database name built from the workspace, archive 001, user 7, this process's id and the program
// path; only the sqlite backend is checked for a database file on disk.
TEST_P(ArchiveTest, StartMakesTheRunFoldersAndNamesTheDatabaseAfterTheWorkspace) {
  for (const char* folder : {"D:\\QORVAN\\2023\\CU-2023\\ARCHIVI\\001", "D:\\QORVAN\\UTENTI",
                             "D:\\QORVAN\\2023\\CU-2023\\ARCHIVI\\LOG", "D:\\QORVAN\\2023\\CU-2023\\ARCHIVI\\ELAB",
                             "D:\\QORVAN\\2023\\CU-2023\\ARCHIVI\\TMP", "D:\\QORVAN\\2023\\CU-2023\\ARCHIVI\\CFG"})
    EXPECT_TRUE(platform::IsDirectory(folder)) << folder;
  platform::RecordStore* store = GetRecordStore();
  EXPECT_EQ(store->PartialNameDB(), workspace_ + "-qxstudio");
  EXPECT_EQ(store->Sys_NumArc(), "001");
  EXPECT_EQ(store->Sys_UserNumber(), 7);
  EXPECT_EQ(store->Sys_ProcessId(), static_cast<int32_t>(platform::ProcessId()));
  EXPECT_EQ(store->PathProgramma(), "D:\\QORVAN\\2023\\CU-2023");
  if (backend_ == Backend::kSqlite) {
    EXPECT_TRUE(std::filesystem::exists(SqliteFile()));
  }
  InitRecordStore();  // a second start keeps the store
  EXPECT_EQ(GetRecordStore(), store);
}

TEST_P(ArchiveTest, StoreComesFromTheDirectFolderWhenPresentElseThroughTheVersionCheck) {
  const std::string record = "SOFTWARE\\AutoSetupInfo_Unif\\InstalledProcInfo\\ComponentiCondivisi_InteropDBSql_v2\\C:";
  ASSERT_EQ(RegReadValue(RegRoot::kLocalMachine, record, "LastReg_Version"), "1.0.0.0");
  // The files are closed and the store disposed first, so that the next InitRecordStore builds a
  // new store instead of keeping the current one.
  CloseAllFiles();
  DisposeRecordStore();
  RegWriteValue(RegRoot::kLocalMachine, record, "LastReg_Version", "0.0.0.1");
  ASSERT_TRUE(platform::MakeDirs("C:\\MERA-STD\\CensoraInterop\\Vave_ZadevedEROvo_d2"));
  InitRecordStore();
  ASSERT_NE(GetRecordStore(), nullptr);
  EXPECT_EQ(RegReadValue(RegRoot::kLocalMachine, record, "LastReg_Version"), "0.0.0.1");  // no check made

  DisposeRecordStore();
  std::filesystem::remove_all(platform::HostPath("C:\\MERA-STD\\CensoraInterop"));
  InitRecordStore();
  ASSERT_NE(GetRecordStore(), nullptr);
  EXPECT_EQ(RegReadValue(RegRoot::kLocalMachine, record, "LastReg_Version"), "1.0.0.0");  // registered again
  SetCurrentTable(1);
  std::string pos, key;
  // The store reached through the check still answers a read of A001 with the same status 4 seen
  // in the first-use test, and raises no message box.
  EXPECT_EQ(ReadEqual(pos, 1, "A001", key), 4);
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_P(ArchiveTest, OpensOnFirstUseOnlyOnce) {
  // An empty position block marks a slot that is not open; the first read opens file 1 and fills a
  // 128-byte block.
  EXPECT_EQ(GetPosBlk(1), "");
  SetCurrentTable(1);
  std::string pos, key;
  EXPECT_EQ(ReadEqual(pos, 1, "A001", key), 4);
  std::string block = GetPosBlk(1);
  EXPECT_EQ(block.size(), 128u);
  // An explicit open on a slot that is already open returns 0 and leaves the block as it was.
  EXPECT_EQ(OpenArchiveFile(1, 0), 0);
  EXPECT_EQ(GetPosBlk(1), block);
  CloseAllFiles();
  EXPECT_EQ(GetPosBlk(1), "");
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_P(ArchiveTest, FailedExclusiveOpenLeavesTheSlotEmptyAndTheNextOperationOpensAgain) {
  std::string physical = GetPhysicalName(6);
  EXPECT_EQ(physical, "D:\\QORVAN\\2023\\CU-2023\\ARCHIVI\\EXCL.DAT");
  // Holding the lock file from outside makes the exclusive open of file 6 fail.
  platform::HeldLockFile holder;
  ASSERT_EQ(platform::HoldLockFile(physical, "", holder), platform::LockFileResult::kHeld);

  SetCurrentTable(6);
  std::string pos, key;
  EXPECT_EQ(ReadFirst(pos, 1, key), platform::kRsFileNotOpen);
  // The slot stays empty after the refusal, so the next operation tries the open again instead of
  // using a dead block.
  EXPECT_EQ(GetPosBlk(6), "");
  std::vector<std::string> boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "90016|6|0|88");  // the open, refused
  EXPECT_EQ(boxes[1].rfind("90016|6|12|3", 0), 0u) << boxes[1];

  holder.Release();
  // Once the lock is released, the same read opens the file and gets past the open.
  EXPECT_EQ(ReadFirst(pos, 1, key), 9);
  EXPECT_EQ(GetPosBlk(6).size(), 128u);
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_P(ArchiveTest, PhysicalNamesByKind) {
  const std::string arc = "D:\\QORVAN\\2023\\CU-2023\\ARCHIVI";
  const std::string pid = std::to_string(platform::ProcessId());
  struct Case {
    int file;
    std::string name;
  } cases[] = {
      {1, arc + "\\001\\DICH.DAT"},
      {2, arc + "\\COMUNI.DAT"},
      {10, arc + "\\001\\WRK07_" + pid + ".DAT"},
      {11, arc + "\\001\\MULTI_07.DAT"},
      {14, arc + "\\001\\PLAIN.DAT"},
      {12, arc + "\\xxx\\OLD001.DAT"},
      {13, "D:\\QORVAN\\UTENTI\\DBF.DAT"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetPhysicalName(c.file), c.name) << c.file;

  // With user 123 and archive 012, file 11 is named MULTI_23, keeping only the last two digits of
  // the user number, and it lands in folder 012.
  SetUserNumber(123);
  SetSysNumArc("012");
  EXPECT_EQ(GetPhysicalName(11), arc + "\\012\\MULTI_23.DAT");
  // The hook receives the archive number, so "E:\\ARCH" plus "012" gives E:\ARCH012 as the folder
  // for file 1; the bare file name of file 11 keeps its xx template.
  Hooks().archive_folder = [](const std::string& n) { return "E:\\ARCH" + n; };
  EXPECT_EQ(GetPhysicalName(1), "E:\\ARCH012\\DICH.DAT");
  EXPECT_EQ(GetFilePathKind(1), "ARC");
  EXPECT_EQ(GetFileName(11), "MULTI_xx.DAT");
  EXPECT_EQ(GetFileRecLen(1), 40);
  EXPECT_EQ(GetFileDb(12), 1);
  EXPECT_EQ(GetFileOpenMode(6), -4);
}

TEST_P(ArchiveTest, ArchiveNumberReachesTheStoreOnlyWhenItChanges) {
  platform::RecordStore* store = GetRecordStore();
  store->SetSys_NumArc("XYZ");
  // SetSysNumArc compares the new value with its own held value, 001, not with the store's value,
  // so XYZ set directly on the store survives until a different number arrives.
  SetSysNumArc("001");  // the value held: the store is not touched
  EXPECT_EQ(store->Sys_NumArc(), "XYZ");
  SetSysNumArc("002");
  EXPECT_EQ(store->Sys_NumArc(), "002");
  EXPECT_EQ(GetSysNumArc(), "002");
}

TEST_P(ArchiveTest, RecordsStayInTheirArchive) {
  ASSERT_EQ(Insert(1, Record1("A001", "uno")), 0);
  SwitchArchive("002");
  EXPECT_TRUE(Codes(1).empty());
  ASSERT_EQ(Insert(1, Record1("B001", "due")), 0);
  SwitchArchive("001");
  EXPECT_EQ(Codes(1), std::vector<std::string>{"A001"});
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_P(ArchiveTest, UnreachableDatabaseGivesAStatusAndTheDatabasesOwnText) {
  CloseAllFiles();
  DisposeRecordStore();
  // Removing the -wal and -shm files and overwriting the database with 4096 'x' bytes leaves
  // sqlite a file it cannot open.
  if (backend_ == Backend::kSqlite) {
    std::string file = SqliteFile();
    std::filesystem::remove(file + "-wal");
    std::filesystem::remove(file + "-shm");
    ASSERT_TRUE(platform::WriteFileAtomic(file, std::string(4096, 'x')));
  } else {
    WriteServerConfig("1");  // nobody listens there
  }
  InitRecordStore();
  std::vector<std::string> boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("90016|0|Initialize|20\r\n", 0), 0u) << boxes[0];
  // The text after the first CRLF is the database's own message, kept to check that later messages
  // repeat it.
  std::string text = boxes[0].substr(boxes[0].find("\r\n") + 2);
  EXPECT_FALSE(text.empty());

  SetCurrentTable(1);
  std::string pos, key;
  // With no usable store, the read fails, reports both the create and the open with that same
  // text, and leaves the slot empty.
  EXPECT_NE(ReadEqual(pos, 1, "A001", key), 0);
  boxes = TakeBoxes();
  ASSERT_GE(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "90016|1|14|20\r\n" + text);  // create and open repeat why
  EXPECT_EQ(boxes[1], "90016|1|0|20\r\n" + text);
  EXPECT_EQ(GetPosBlk(1), "");
}

}  // namespace
}  // namespace qorvan::testing
