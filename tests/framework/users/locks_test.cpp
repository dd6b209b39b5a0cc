// Operation locks between real processes on one data folder: a declaration
// lock held by another run is refused (84 upstream, message 95255 outside
// quiet mode), released by its holder, and freed when the holder is killed;
// the exclusive program lock keeps a second run from starting (95052).  Then
// the rules inside one process: repeated locks, stale files, the sweep, the
// names the dictionary decides.
#include <gtest/gtest.h>

#include "framework/dictionary/descriptors.h"
#include "platform/lockfile.h"
#include "users_fixture.h"

namespace qorvan::testing_users {
namespace {

// Adds helpers that build drive-style lock paths and the exact bytes a lock file is expected to
// contain.
class LocksTest : public UsersTest {
 protected:
  std::string LockPath(const std::string& name) { return std::string(kLockFolder) + "\\" + name; }
  // Pattern: key with year, archive number, the operation key, ".ope". The "001" is the working
  // archive number stored at start, used when the fourth argument of the lock calls is empty.
  std::string SharedLock() { return LockPath(std::string("CER2023-001-") + kSharedKey + ".ope"); }
  // INI-style text with CR LF endings. Tests compare whole files, so any change in order or line
  // endings breaks them.
  std::string Contents(const std::string& user_id, const std::string& user, uint32_t pid) {
    return "[Lock]\r\nUserID=" + user_id + "\r\nUserName=" + user + "\r\nProcessId=" +
           std::to_string(pid) + "\r\n";
  }
  // The file stores the database user id, not the user number, so it is looked up through the
  // admin list. "?" makes a missing user show up as a mismatch.
  std::string MarioId() {
    auto users = admin_.ListUsers();
    for (const auto& u : *users)
      if (u.user.number == mario_) return std::to_string(u.user.id);
    return "?";
  }
};

TEST_F(LocksTest, DeclarationLockBetweenTwoProcesses) {
  // The helper is another process that answers with one character. 'y' means it holds the lock,
  // and 'u' means it unlocked after 'r'. 'l' makes it lock again.
  Helper holder("declaration", std::to_string(mario_));
  ASSERT_EQ(holder.Wait(), 'y');
  ASSERT_TRUE(Exists(SharedLock()));

  // The same user in another process: refused, since the process differs.
  StartMarioByNumber();
  SetCurrentTable(1);
  ASSERT_EQ(GetOperationLockPath(kSharedKey, 0, 1, ""), SharedLock());
  // LockOperation returns 1 when taken and 0 when busy. Busy shows one warning box naming the
  // holder, and the run is not ended.
  EXPECT_EQ(LockOperation(kSharedKey, 0, 1, ""), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, std::string("La dichiarazione ") + kSharedKey + " \xE8 in uso dall'utente MARIO");
  EXPECT_EQ(boxes_[0].style, platform::kMbIconWarning);
  EXPECT_EQ(ends_, 0);
  // Quiet mode keeps the refusal but drops the message box.
  SetQuietFlag(true);
  EXPECT_EQ(LockOperation(kSharedKey, 0, 1, ""), 0);
  EXPECT_EQ(boxes_.size(), 1u) << "quiet: no message";
  SetQuietFlag(false);
  // UnlockOperation returns -1 in every case here, so the outcome is checked through the file, not
  // the return value.
  EXPECT_EQ(UnlockOperation(kSharedKey, 0, 1, ""), -1) << "another holder's lock";
  EXPECT_TRUE(Exists(SharedLock())) << "is never removed";

  // Released by its holder: ours now.
  holder.Tell('r');
  ASSERT_EQ(holder.Wait(), 'u');
  EXPECT_FALSE(Exists(SharedLock()));
  ASSERT_EQ(LockOperation(kSharedKey, 0, 1, ""), 1);
  // After taking it, the file carries this process's pid and MARIO's id and name.
  EXPECT_EQ(Read(SharedLock()), Contents(MarioId(), "MARIO", platform::ProcessId()));
  EXPECT_EQ(UnlockOperation(kSharedKey, 0, 1, ""), -1);
  EXPECT_FALSE(Exists(SharedLock()));

  // Held again, and the holder is killed: its file is stale, the lock free.
  holder.Tell('l');
  ASSERT_EQ(holder.Wait(), 'y');
  EXPECT_EQ(LockOperation(kSharedKey, 0, 1, ""), 0);
  // A killed holder leaves its file on disk. Because nobody holds it any more, the next
  // LockOperation takes it over without a message and rewrites it with our identity.
  holder.Kill();
  EXPECT_TRUE(Exists(SharedLock())) << "a killed holder leaves its file";
  boxes_.clear();
  EXPECT_EQ(LockOperation(kSharedKey, 0, 1, ""), 1);
  EXPECT_TRUE(boxes_.empty()) << ::testing::PrintToString(Texts());
  EXPECT_EQ(Read(SharedLock()), Contents(MarioId(), "MARIO", platform::ProcessId()));
  EXPECT_EQ(UnlockOperation(kSharedKey, 0, 1, ""), -1);
}

TEST_F(LocksTest, ExclusiveProgramLockKeepsASecondRunFromStarting) {
  Helper holder("exclusive", "");
  ASSERT_EQ(holder.Wait(), 'y');
  // The exclusive lock makes the start fail with a warning naming the holder, but it calls no end,
  // so the test process continues.
  EXPECT_FALSE(StartWithTemporaryUser());
  ASSERT_EQ(boxes_.size(), 1u) << ::testing::PrintToString(Texts());
  EXPECT_EQ(boxes_[0].text, "E' in corso un'operazione esclusiva sugli archivi dall'utente: Temp#01");
  EXPECT_EQ(boxes_[0].style, platform::kMbIconWarning);
  EXPECT_EQ(ends_, 0) << "the process goes on, importing nothing";
  EXPECT_FALSE(IsProgramStarted());

  holder.Kill();
  // Clears the state left by the refused start so the second start begins afresh.
  ResetUserManagementForTesting();
  boxes_.clear();
  EXPECT_TRUE(StartWithTemporaryUser()) << ::testing::PrintToString(Texts());
  EXPECT_TRUE(boxes_.empty());
  EndProgramRun(0);
}

TEST_F(LocksTest, SameLockTwiceInOneProcessAndOneRelease) {
  StartMarioByNumber();
  SetCurrentTable(1);
  // Taking the same key twice in one process succeeds both times, and a single unlock removes the
  // file; nothing counts the repeats.
  EXPECT_EQ(LockOperation("K", 0, 1, ""), 1);
  EXPECT_EQ(LockOperation("K", 0, 1, ""), 1);
  const std::string path = LockPath("CER2023-001-K.ope");
  EXPECT_TRUE(platform::IsLockFileHeld(path));
  EXPECT_EQ(UnlockOperation("K", 0, 1, ""), -1);
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(UnlockOperation("K", 0, 1, ""), -1) << "not held: nothing to do";
  EXPECT_TRUE(boxes_.empty()) << ::testing::PrintToString(Texts());
}

TEST_F(LocksTest, StaleFilesAreTakenAndSwept) {
  StartMarioByNumber();
  SetCurrentTable(1);
  // Left behind by processes that ended; one of them even claims our pid.
  Put(LockPath("CER2023-001-K.ope"), Contents(MarioId(), "MARIO", platform::ProcessId()));
  Put(LockPath("CER2023-001-OLD.ope"), Contents("9", "ROSSI", 1));
  Put(LockPath("notes.txt"), "keep");
  platform::HeldLockFile other;
  ASSERT_EQ(platform::HoldLockFile(LockPath("CER2023-001-LIVE.ope"), Contents("9", "ROSSI", 1), other),
            platform::LockFileResult::kHeld);

  // Taking a lock also sweeps stale ".ope" files. It leaves held ones and other file names alone.
  EXPECT_EQ(LockOperation("K", 0, 1, ""), 1);
  EXPECT_TRUE(platform::IsLockFileHeld(LockPath("CER2023-001-K.ope")));
  EXPECT_FALSE(Exists(LockPath("CER2023-001-OLD.ope"))) << "swept";
  EXPECT_TRUE(Exists(LockPath("CER2023-001-LIVE.ope"))) << "held: kept";
  EXPECT_TRUE(Exists(LockPath("notes.txt")));
  // A file held open by another holder claiming our own pid and user is
  // still another holder's.
  Put(LockPath("CER2023-001-LIVE.ope"), Contents(MarioId(), "MARIO", platform::ProcessId()));
  // Being held open by another HeldLockFile is what decides ownership, so rewriting the contents
  // to our identity still gives busy (0).
  EXPECT_EQ(LockOperation("LIVE", 0, 1, ""), 0);
  other.Release();
  EXPECT_EQ(UnlockOperation("K", 0, 1, ""), -1);
}

TEST_F(LocksTest, ReleaseAfterTheFileWasDeletedElsewhere) {
  StartMarioByNumber();
  SetCurrentTable(1);
  ASSERT_EQ(LockOperation("K", 0, 1, ""), 1);
  std::filesystem::remove(platform::HostPath(LockPath("CER2023-001-K.ope")));
  // Unlock drops the in-process entry even though the file is gone. Without that, the next lock
  // would trust the stale entry instead of creating a file.
  EXPECT_EQ(UnlockOperation("K", 0, 1, ""), -1);
  EXPECT_EQ(LockOperation("K", 0, 1, ""), 1) << "the entry was dropped: a new file";
  EXPECT_TRUE(Exists(LockPath("CER2023-001-K.ope")));
  EXPECT_EQ(UnlockOperation("K", 0, 1, ""), -1);
}

TEST_F(LocksTest, AnotherHoldersFileThatCannotBeReadIsBusyNeverFatal) {
  // Another workstation's lock file caught in the middle of being written or
  // removed cannot be read for an instant; here it never can (a folder of
  // that name).
  StartMarioByNumber();
  SetCurrentTable(1);
  std::filesystem::create_directories(platform::HostPath(LockPath("CER2023-001-K.ope")));
  // A path that cannot be read as a file counts as busy (0), with no fatal message.
  EXPECT_EQ(LockOperation("K", 0, 1, ""), 0) << "busy";
  boxes_.clear();
  EXPECT_EQ(UnlockOperation("K", 0, 1, ""), -1) << "not held here: nothing to release";
  EXPECT_TRUE(boxes_.empty()) << ::testing::PrintToString(Texts());
  EXPECT_EQ(ends_, 0) << "the run goes on";
}

TEST_F(LocksTest, MissingLockFolderIsCreatedAndNamesStayInside) {
  std::filesystem::remove_all(platform::HostPath("D:\\MERA-STD\\Utenti\\Lock"));
  StartMarioByNumber();
  SetCurrentTable(1);
  // The fourth argument "012" replaces the archive number. The key is percent-encoded so '/' never
  // reaches the path, and the missing Lock folder is created first.
  ASSERT_EQ(LockOperation("../../../escape", 0, 1, "012"), 1);
  EXPECT_TRUE(Exists(LockPath("CER2023-012-%2E.%2F..%2F..%2Fescape.ope")));
  // Three levels up from D:\MERA-STD\Utenti\Lock is the drive root, mapped on the host under
  // root_/drives/d. The encoded name must not land there.
  EXPECT_FALSE(std::filesystem::exists(root_ + "/drives/d/escape.ope"));
  EXPECT_EQ(UnlockOperation("../../../escape", 0, 1, "012"), -1);
  // Gone again while the run goes on: made again for the next lock.
  std::filesystem::remove_all(platform::HostPath("D:\\MERA-STD\\Utenti\\Lock"));
  ASSERT_EQ(LockOperation("K2", 0, 1, "012"), 1);
  EXPECT_TRUE(Exists(LockPath("CER2023-012-K2.ope")));
  EXPECT_EQ(UnlockOperation("K2", 0, 1, "012"), -1);
  // Another program's key by number.
  EXPECT_EQ(GetOperationLockPath("K", 16, 0, "003"), LockPath("DEVADU-003-K.ope"));
}

TEST_F(LocksTest, NoUserMeansNoLock) {
  SetArchiveDrive("D:");
  SetCurrentTable(1);
  // No start means user id 0, so the lock is refused with two boxes. The second names an empty
  // user.
  EXPECT_EQ(LockOperation("K", 46, 1, "001"), 0);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].text, "CreateLockFile: UserId = 0");
  EXPECT_EQ(boxes_[1].text, "La dichiarazione K \xE8 in uso dall'utente ");
}

TEST_F(LocksTest, DictionaryDecidesTheNameAndTheMessage) {
  // Files 1 (ARC), 2 (TAB), 3 (TMP); table 5 is kept with its declaration.
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  // Builds a dictionary file entry. Its PATH attribute is the kind (ARC, TAB, TMP) that lock names
  // use.
  auto file = [](const char* id, const char* name, const char* path) {
    return std::string("  <FILE ID=\"") + id + "\" DB=\"0\" NAME=\"" + name +
           "\" COMP=\"n\" VAR=\"N\" KEY=\"1\" PAGE=\"4096\" RECLEN=\"10\" FIXLEN=\"10\" PATH=\"" + path +
           "\" OPEN=\"0\" ACTV=\"65\" MINV=\"32\" CHKV=\"N\" YEAR_DB=\"2023\" PREFIX_TAB=\"CU\"/>\n";
  };
  auto index = [](const char* id) {
    return std::string("  <FILE ID=\"") + id +
           "\">\n    <KEY ID=\"01\">\n      <SEG ID=\"01\" POS=\"1\" LEN=\"4\" ATTR=\"0\" TYPE=\"0\"/>\n"
           "    </KEY>\n  </FILE>\n";
  };
  // Builds a table entry. ID_RACC is added only when racc is non-null.
  auto table = [](int id, int file, const char* racc) {
    return "  <TAB ID=\"" + std::to_string(id) + "\" FILE=\"" + std::to_string(file) +
           "\" DB=\"0\" PADRE=\"0\" LEN=\"10\" DEF=\"0\" MAXMOV=\"0\" TXT=\"N\" T_MEMO=\"0\" "
           "SKIPCMBVALUE=\"N\"" +
           (racc ? std::string(" ID_RACC=\"") + racc + "\"" : std::string()) + "/>\n";
  };
  const std::string dir = "D:\\MERA-STD\\2023\\CU-2023\\";
  Put(dir + "FIL_CER.XML", head + "<DIZIONARIO>\n <FILES>\n" + file("001", "CUDICH.DAT", "ARC") +
                               file("002", "CUTAB.DAT", "TAB") + file("003", "CUTMP.DAT", "TMP") +
                               " </FILES>\n</DIZIONARIO>\n");
  Put(dir + "IND_CER.XML", head + "<INDICI>\n" + index("001") + index("002") + index("003") + "</INDICI>\n");
  // Table 1 on ARC has the plain declaration name. Table 4, with ID_RACC "004", gets "T004-"
  // before the archive number. Table 5, with ID_RACC "1", keeps the declaration name. Tables 6 and
  // 7 on TAB/TMP get the table and kind in place of the archive number.
  Put(dir + "TAB_CER.XML", head + "<TABELLE>\n" + table(1, 1, nullptr) + table(4, 1, "004") +
                               table(5, 1, "1") + table(6, 2, nullptr) + table(7, 3, nullptr) +
                               "</TABELLE>\n");
  Put(dir + "MESSAGGI.XML", head + "<Messaggi/>\n");
  ASSERT_TRUE(LoadDictionary("CER", "D:"));
  StartMarioByNumber();
  boxes_.clear();

  struct Case {
    int16_t table;
    const char* name;
  } cases[] = {{1, "CER2023-001-K.ope"},
               {4, "CER2023-T004-001-K.ope"},
               {5, "CER2023-001-K.ope"},
               {6, "CER2023-T006-TAB-K.ope"},
               {7, "CER2023-T007-TMP-K.ope"}};
  for (const Case& c : cases) {
    SetCurrentTable(c.table);
    EXPECT_EQ(GetOperationLockPath("K", 0, 1, ""), LockPath(c.name)) << c.table;
    // Resolving the name may switch tables internally, but the current table must come back
    // unchanged.
    EXPECT_EQ(GetCurrentTable(), c.table) << "the current table is left as it was";
  }

  // A lock of table 4 held elsewhere names "Il record"; of table 5 "La dichiarazione".
  platform::HeldLockFile other;
  ASSERT_EQ(platform::HoldLockFile(LockPath("CER2023-T004-001-K.ope"), Contents("9", "ROSSI", 1), other),
            platform::LockFileResult::kHeld);
  platform::HeldLockFile other2;
  ASSERT_EQ(platform::HoldLockFile(LockPath("CER2023-001-K.ope"), Contents("9", "ROSSI", 1), other2),
            platform::LockFileResult::kHeld);
  SetCurrentTable(4);
  // Both refusals add a box. boxes_ was cleared after the start, so Texts() holds exactly these
  // two, in order.
  EXPECT_EQ(LockOperation("K", 0, 1, ""), 0);
  SetCurrentTable(5);
  EXPECT_EQ(LockOperation("K", 0, 1, ""), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Il record K \xE8 in uso dall'utente ROSSI",
                                               "La dichiarazione K \xE8 in uso dall'utente ROSSI"}));
}

}  // namespace
}  // namespace qorvan::testing_users
