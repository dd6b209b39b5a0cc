// Program and operation lock files: held by a real second process, freed when
// that process is killed, stale files swept, holders named.
#include <sqlite3.h>

#include "platform/usermgmt/um_store.h"

#include <fstream>
#include <set>

#include "platform/fs.h"
#include "platform/lockfile.h"
#include "um_fixture.h"

namespace qorvan::platform::testing_um {
namespace {

// Writes `text` to the host path and truncates any earlier file. The temporary stream flushes and
// closes at the end of the statement, so the file is complete before the next step reads it.
void WriteFile(const std::string& host, const std::string& text) {
  std::ofstream(host, std::ios::binary) << text;
}
bool Exists(const std::string& host) { return std::filesystem::exists(host); }

// The helper runs as a separate process, logs in as MARIO and holds CER2023.lck until it is
// killed. Wait returns 'y' only after its LockProgram succeeded, so every check below sees the
// lock already taken.
TEST_F(UmTest, ProgramLockOfAnotherProcessRefusesUntilItIsKilled) {
  Child holder("lock", "");
  ASSERT_EQ(holder.Wait(), 'y');
  auto um = Service("ADMIN", "Adm1n!pw");
  EXPECT_TRUE(um->LockFileExists("CER2023.lck"));
  EXPECT_EQ(um->GetLockUserName("CER2023.lck"), "MARIO");
  // 46 is the id that SetUp gives CER2023. The lock is refused while the other process lives.
  EXPECT_FALSE(um->LockProgram("CER2023", 46, "CER2023.lck"));
  // ReleaseLockFiles reports success but must spare this file, because its holder is alive.
  EXPECT_TRUE(um->ReleaseLockFiles("CER2023"));
  EXPECT_TRUE(Exists(LockHost("CER2023.lck"))) << "a held lock is not stale";
  // flag starts true so that the check below proves StartProgram cleared it on this refusal.
  bool flag = true;
  EXPECT_FALSE(um->StartProgram(*um->CurrentUser(), "CER2023", ProcessId(), flag))
      << "no run starts while the program is held";
  EXPECT_FALSE(flag);
  EXPECT_NE(um->LastError().find("operazione esclusiva"), std::string::npos) << um->LastError();

  // Kill sends SIGKILL and reaps, so the child never deletes its file. What remains is a file that
  // no process holds.
  holder.Kill();
  EXPECT_TRUE(Exists(LockHost("CER2023.lck"))) << "a killed holder leaves its file";
  // Besides reporting the lock absent, LockFileExists deletes the stale file, which the next check
  // confirms on disk. The order of these two checks matters.
  EXPECT_FALSE(um->LockFileExists("CER2023.lck"));
  EXPECT_FALSE(Exists(LockHost("CER2023.lck"))) << "the stale file is deleted";
  ASSERT_TRUE(um->LockProgram("CER2023", 46, "CER2023.lck")) << um->LastError();
  // A second LockProgram by the holding service returns true instead of refusing its own lock.
  EXPECT_TRUE(um->LockProgram("CER2023", 46, "CER2023.lck")) << "held already";
  std::string text;
  ASSERT_TRUE(ReadWholeFile(LockHost("CER2023.lck"), text));
  // Expected layout: a [Lock] section with CR LF line ends, naming user number 1 (ADMIN, created
  // first by SetUp) and this test's own process id.
  EXPECT_EQ(text, "[Lock]\r\nUserID=1\r\nUserName=ADMIN\r\nProcessId=" +
                      std::to_string(ProcessId()) + "\r\n");
  EXPECT_TRUE(um->StartProgram(*um->CurrentUser(), "CER2023", ProcessId(), flag))
      << "the holder itself may run";
  EXPECT_TRUE(um->UnlockProgram("CER2023"));
  EXPECT_FALSE(Exists(LockHost("CER2023.lck")));
}

// The four plain files have no holder; one more file is held by this process. Only unheld .lck and
// .ope files whose names begin with the program key, in any letter case, are expected to go.
TEST_F(UmTest, ReleaseLockFilesRemovesOnlyStaleFilesOfTheProgram) {
  auto um = Service();
  // LockHost("") is the lock folder itself. It must exist before WriteFile, which creates no
  // folders.
  std::filesystem::create_directories(LockHost(""));
  for (const char* name : {"CER2023.lck", "cer2023-012-ABC.ope", "DEVADU.lck", "CER2023.txt"})
    WriteFile(LockHost(name), "[Lock]\r\nUserName=X\r\n");
  HeldLockFile held;
  ASSERT_EQ(HoldLockFile(LockHost("CER2023-012-HELD.ope"), "[Lock]\r\n", held),
            LockFileResult::kHeld);
  ASSERT_TRUE(um->ReleaseLockFiles("CER2023")) << um->LastError();
  struct Expect {
    const char* name;
    bool present;
  } expect[] = {{"CER2023.lck", false},
                {"cer2023-012-ABC.ope", false},
                {"CER2023-012-HELD.ope", true},
                {"DEVADU.lck", true},
                {"CER2023.txt", true}};
  for (const Expect& e : expect) EXPECT_EQ(Exists(LockHost(e.name)), e.present) << e.name;
  EXPECT_TRUE(held.Release());
  EXPECT_FALSE(Exists(LockHost("CER2023-012-HELD.ope")));
}

TEST_F(UmTest, GetLockUserNameReadsOperationLockFiles) {
  auto um = Service();
  std::filesystem::create_directories(LockHost(""));
  WriteFile(LockHost("CER2023-012-RSSMRA80A01H501U.ope"),
            "[Lock]\r\nUserID=7\r\nUserName=ROSSI\r\nProcessId=4242\r\n");
  EXPECT_EQ(um->GetLockUserName("CER2023-012-RSSMRA80A01H501U.ope"), "ROSSI");
  // Each name is expected to give an empty result and set an error: a missing file, names climbing
  // out of the lock folder with either separator, and the empty name.
  for (const char* bad : {"MISSING.ope", "..\\..\\Utenti\\utenti.db", "../x.ope", ""}) {
    EXPECT_EQ(um->GetLockUserName(bad), "") << bad;
    EXPECT_FALSE(um->LastError().empty()) << bad;
  }
  EXPECT_FALSE(um->LockProgram("CER2023", 46, "..\\CER2023.lck")) << "plain names only";
}

TEST_F(UmTest, HostedWorkspaceLockIsASeparateFile) {
  auto a = Service("MARIO", "pw-mario");
  auto b = Service("ADMIN", "Adm1n!pw");
  ASSERT_TRUE(a->LockOpExclusive("CER2023_WS1")) << a->LastError();
  EXPECT_TRUE(Exists(LockHost("CER2023_WS1.lck")));
  EXPECT_FALSE(b->LockOpExclusive("CER2023_WS1")) << "a second open file conflicts too";
  EXPECT_TRUE(b->LockOpExclusive("CER2023_WS2"));
  EXPECT_TRUE(a->UnLockOpExclusive("CER2023_WS1"));
  EXPECT_TRUE(b->LockOpExclusive("CER2023_WS1"));
}

TEST(LockFile, HeldStaleAndMissing) {
  char tmpl[] = "/tmp/qv-lock-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/X.ope";
  EXPECT_FALSE(IsLockFileHeld(path));
  // With no file to remove, RemoveIfStale reports true.
  EXPECT_TRUE(RemoveIfStale(path)) << "missing counts as absent";
  HeldLockFile a, b;
  ASSERT_EQ(HoldLockFile(path, "one", a), LockFileResult::kHeld);
  // The second hold is refused as busy even from the same process, and the file must keep the
  // first holder's text.
  EXPECT_EQ(HoldLockFile(path, "two", b), LockFileResult::kBusy);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(path, text));
  EXPECT_EQ(text, "one") << "a refused holder leaves the contents alone";
  EXPECT_TRUE(IsLockFileHeld(path));
  // err starts at -1 so the check below proves RemoveIfStale wrote 0 when it declined a held file.
  int err = -1;
  EXPECT_FALSE(RemoveIfStale(path, &err));
  EXPECT_EQ(err, 0);
  // Moving transfers the hold: the source reports not held while the file stays held.
  HeldLockFile moved = std::move(a);
  EXPECT_FALSE(a.IsHeld());
  EXPECT_TRUE(IsLockFileHeld(path));
  // Assigning an empty object destroys the hold in moved, which releases and deletes the file.
  moved = HeldLockFile();  // releasing deletes the file
  EXPECT_FALSE(Exists(path));
  int e = 0;
  // b, still unheld after the busy result, is reused here. A missing parent folder gives kError
  // with ENOENT.
  EXPECT_EQ(HoldLockFile(std::string(tmpl) + "/no/such/folder/X.ope", "", b, &e),
            LockFileResult::kError);
  EXPECT_EQ(e, ENOENT);
  std::filesystem::remove_all(tmpl);
}

// Two helper processes each add 50 users (ALFA0..ALFA49, BETA0..BETA49) at once through their own
// connections. Together with ADMIN and MARIO that makes 102 users, each with a distinct number.
TEST_F(UmTest, TwoProcessesWriteTheSameDatabase) {
  Child a("add", "ALFA"), b("add", "BETA");
  EXPECT_EQ(a.Wait(), 'y');
  EXPECT_EQ(b.Wait(), 'y');
  EXPECT_EQ(a.Reap(), 0);
  EXPECT_EQ(b.Reap(), 0);
  auto users = admin_.ListUsers();
  ASSERT_TRUE(users);
  ASSERT_EQ(users->size(), 102u);
  auto um = Service();
  std::set<int> numbers;
  for (const UmUserInfo& u : *users) {
    numbers.insert(u.user.number);
    // Numbers up to MARIO's belong to SetUp's users and carry no FileLav. Every later user's
    // FileLav must equal its own name, as set by the process that added it.
    if (u.user.number <= mario_) continue;
    EXPECT_EQ(um->GetUnknownProgram("CER2023", u.user.number).getAttribute("FileLav"),
              u.user.name);
  }
  EXPECT_EQ(numbers.size(), 102u);
  // After both children have exited, the file is opened directly, and the integrity check must
  // return the single row "ok".
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(HostPath(UmDatabasePath(kData)).c_str(), &db), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &q, nullptr);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), "ok");
  sqlite3_finalize(q);
  sqlite3_close(db);
}

}  // namespace
}  // namespace qorvan::platform::testing_um
