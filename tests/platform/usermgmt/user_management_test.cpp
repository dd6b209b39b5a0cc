// User management over a real database in a temporary system root: access
// code, users and passwords, programs and rights, attributes, temporary
// users and run registrations.
#include <sqlite3.h>

#include <set>

#include "platform/usermgmt/um_store.h"
#include "um_fixture.h"

namespace qorvan::platform::testing_um {
namespace {

// Each case uses a fresh service, and a trailing backslash on the folder is accepted. An empty
// expected error matches any text, since find of "" returns 0.
TEST_F(UmTest, InitializeChecksTheAccessCode) {
  struct Case {
    const char* folder;
    const char* code;
    bool ok;
    const char* error;
  } cases[] = {
      {kData, kCode, true, ""},
      {"D:\\MERA-STD\\", kCode, true, ""},
      {kData, "654321", false, "Codice di accesso non valido"},
      {kData, "", false, "Codice di accesso mancante"},
      {"D:\\ALTRO", kCode, false, "Archivio utenti non trovato"},
  };
  for (const Case& c : cases) {
    UserManagement um;
    EXPECT_EQ(um.Initialize(c.folder, c.code), c.ok) << c.folder << " " << c.code;
    EXPECT_NE(um.LastError().find(c.error), std::string::npos) << um.LastError();
  }
}

// On an existing database, Create is refused under another access code. With the same code it
// succeeds and replaces neither the users, the grants nor ADMIN's password.
TEST_F(UmTest, CreateTwiceKeepsWhatExists) {
  UserManagementAdmin again;
  EXPECT_FALSE(again.Create(kData, "999999", "ADMIN", "x")) << "another access code";
  ASSERT_TRUE(again.Create(kData, kCode, "ADMIN", "another-password")) << again.LastError();
  auto users = again.ListUsers();
  ASSERT_TRUE(users);
  ASSERT_EQ(users->size(), 2u);
  EXPECT_EQ((*users)[1].user.name, "MARIO");
  EXPECT_EQ((*users)[1].programs, std::vector<std::string>{"CER2023"});
  EXPECT_TRUE(Service()->Login("ADMIN", "Adm1n!pw")) << "the first password stays";
}

// Fields are given in order: number, name, alias, a bool and password. Number 0 asks for a free
// number, and a requested 5 is kept as given.
TEST_F(UmTest, UsersAreAddedListedAndRemoved) {
  UmUserSpec luigi{5, "Luigi", "LG", false, "pw-luigi"};
  int16_t n = 0;
  ASSERT_TRUE(admin_.AddUser(luigi, &n)) << admin_.LastError();
  EXPECT_EQ(n, 5);
  UmUserSpec anna{0, "ANNA", "", false, "pw"};
  // With ADMIN at 1, MARIO at 2 and Luigi at 5, the lowest free number is 3.
  ASSERT_TRUE(admin_.AddUser(anna, &n));
  EXPECT_EQ(n, 3) << "lowest free number";
  // "luigi" matches the existing Luigi regardless of case, so AddUser returns its number 5 instead
  // of failing, even with an empty password.
  ASSERT_TRUE(admin_.AddUser({0, "luigi", "", false, ""}, &n)) << "same name: kept";
  EXPECT_EQ(n, 5);

  struct Bad {
    UmUserSpec spec;
    const char* why;
  } bad[] = {
      {{7, "LUIGI", "", false, "pw"}, "name exists with another number"},
      {{5, "BRUNO", "", false, "pw"}, "number taken"},
      {{0, "Temp#01", "", false, "pw"}, "reserved name"},
      {{0, "BRUNO", "", false, ""}, "empty password"},
      {{9950, "BRUNO", "", false, "pw"}, "number of the temporary users"},
      {{0, "", "", false, "pw"}, "empty name"},
  };
  // Each spec must be refused. The first clashes with Luigi only when names are compared ignoring
  // case.
  for (const Bad& b : bad) EXPECT_FALSE(admin_.AddUser(b.spec)) << b.why;

  auto um = Service();
  // Expected in number order: 1 ADMIN, 2 MARIO, 3 ANNA, 5 Luigi. A star marks administrators, and
  // Luigi keeps the letter case it was added with.
  auto all = um->GetAllUsers(1);
  ASSERT_TRUE(all);
  std::vector<std::string> names;
  for (const UmUser& u : *all) names.push_back(u.name() + (u.Administrator() ? "*" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"ADMIN*", "MARIO", "ANNA", "Luigi"}));
  EXPECT_EQ(um->GetAlias(5), "LG");

  // RemoveUser returns false both for a missing number and when removal is refused.
  EXPECT_TRUE(admin_.RemoveUser(5));
  EXPECT_FALSE(um->GetUserByNumber(5));
  EXPECT_FALSE(admin_.RemoveUser(5)) << "already gone";
  EXPECT_FALSE(admin_.RemoveUser(1)) << "the last administrator stays";
}

TEST_F(UmTest, PasswordsAreStoredAsSaltedHashes) {
  // ANNA gets MARIO's password so that two equal passwords can be compared in storage.
  ASSERT_TRUE(admin_.AddUser({0, "ANNA", "", false, "pw-mario"}));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(HostPath(UmDatabasePath(kData)).c_str(), &db), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "SELECT password_hash FROM users WHERE name IN ('MARIO', 'ANNA')", -1,
                     &q, nullptr);
  std::set<std::string> hashes;
  while (sqlite3_step(q) == SQLITE_ROW)
    hashes.insert(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
  sqlite3_finalize(q);
  sqlite3_close(db);
  // Two distinct stored values for one password show a per-user salt. None may contain the plain
  // password.
  ASSERT_EQ(hashes.size(), 2u) << "same password, different salts";
  for (const std::string& h : hashes) {
    EXPECT_EQ(h[0], '$');
    EXPECT_EQ(h.find("pw-mario"), std::string::npos);
  }

  auto um = Service();
  EXPECT_TRUE(um->Login("mario", "pw-mario")) << "names ignore case";
  EXPECT_EQ(um->CurrentUser()->Number(), mario_);
  // Passwords compare with case, and a failed login leaves no current user.
  EXPECT_FALSE(um->Login("MARIO", "PW-MARIO"));
  std::string wrong_password = um->LastError();
  EXPECT_FALSE(um->CurrentUser());
  // An unknown name must produce exactly the error text of a wrong password.
  EXPECT_FALSE(um->Login("NESSUNO", "pw-mario"));
  EXPECT_EQ(um->LastError(), wrong_password) << "no hint which names exist";
  EXPECT_FALSE(um->Login("", ""));
}

// The map is read with "cer2023", "DEVADU" and later "CER2023", so its keys ignore case. Each key
// is the program key joined with its year, which is empty for DEVADU.
TEST_F(UmTest, ProgramsFollowRights) {
  auto um = Service();
  auto all = um->GetAllPrograms();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  const UmProgram& cer = all->at("cer2023");
  EXPECT_EQ(cer.Key() + "|" + cer.Year() + "|" + cer.name() + "|" + std::to_string(cer.Id()),
            "CER|2023|CU 2023|46");
  EXPECT_EQ(cer.Icon16x16(), "iVBORw0KGgo=");
  EXPECT_EQ(cer.Drive() + cer.ArchiveDrive() + cer.CompletePath(),
            "C:D:C:\\MERA-STD\\2023\\CU-2023");
  EXPECT_EQ(all->at("DEVADU").Year(), "");

  auto mario = um->GetUserPrograms(mario_);
  ASSERT_TRUE(mario);
  EXPECT_EQ(mario->size(), 1u);
  EXPECT_EQ(mario->count("CER2023"), 1u);
  // The administrator gets both programs without grants. An unknown number gives no result rather
  // than an empty set.
  EXPECT_EQ(um->GetUserPrograms(1)->size(), 2u) << "administrator sees all";
  EXPECT_FALSE(um->GetUserPrograms(77)) << "unknown user";

  // GetUnknownProgram finds a program even without the user's right. A missing key gives an object
  // with that key, an empty year and id 0 instead of failing.
  UmProgram dev = um->GetUnknownProgram("devadu", mario_);
  EXPECT_EQ(dev.name(), "Archivi comuni");
  UmProgram none = um->GetUnknownProgram("XYZ2023");
  EXPECT_EQ(none.Key() + "|" + none.Year() + "|" + std::to_string(none.Id()), "XYZ2023||0");

  // A row with the same key, year and id replaces the name. Another key and year reusing id 46 is
  // refused.
  UmProgramRow renamed{"CER", "2023", "CU 2023 bis", 46, "", "", "", ""};
  ASSERT_TRUE(admin_.AddProgram(renamed));
  EXPECT_EQ(um->GetAllPrograms()->at("CER2023").name(), "CU 2023 bis");
  UmProgramRow clash{"CER", "2022", "CU 2022", 46, "", "", "", ""};
  EXPECT_FALSE(admin_.AddProgram(clash)) << "id of another program";
}

// Attributes belong to a user and program pair: nullopt until stored, names ignoring case, and a
// later SetAttribute replaces the value.
TEST_F(UmTest, AttributesArePerUserAndNullWhenNeverStored) {
  ASSERT_TRUE(admin_.AddUser({0, "ANNA", "", false, "pw"}));
  auto um = Service("MARIO", "pw-mario");
  UmProgram mine = um->CurrentUser()->Programs()->at("CER2023");
  EXPECT_EQ(mine.getAttribute("FileLav"), std::nullopt);
  ASSERT_TRUE(mine.SetAttribute("FileLav", "012")) << um->LastError();
  EXPECT_EQ(mine.getAttribute("FILELAV"), "012");
  ASSERT_TRUE(mine.SetAttribute("FileLav", "013"));
  // Without a number, GetUnknownProgram still sees the value MARIO, the logged-in user, just
  // stored.
  EXPECT_EQ(um->GetUnknownProgram("CER2023").getAttribute("FileLav"), "013");

  auto anna = um->GetUserByNumber(3);
  ASSERT_TRUE(anna);
  EXPECT_EQ(um->GetUnknownProgram("CER2023", anna->Number()).getAttribute("FileLav"),
            std::nullopt);
  EXPECT_FALSE(um->GetAllPrograms()->at("CER2023").SetAttribute("FileLav", "1"))
      << "a program object without a user has no attributes";
  // A value written on the admin side for user 3 is visible through the service.
  ASSERT_TRUE(admin_.SetAttribute(3, "CER2023", "FileLav", "777"));
  EXPECT_EQ(um->GetUnknownProgram("CER2023", 3).getAttribute("FileLav"), "777");
}

// A missing program or a zero pid is an error (flag true), while a missing right only warns (flag
// false).
TEST_F(UmTest, StartProgramRefusals) {
  auto um = Service();
  UmUser mario = *um->GetUserByNumber(mario_);
  UmUser admin = *um->GetUserByNumber(1);
  struct Case {
    const UmUser* user;
    const char* key;
    uint32_t pid;
    bool ok, error_flag;
  } cases[] = {
      {&mario, "XYZ2023", ProcessId(), false, true},  // unknown program
      {&mario, "CER2023", 0, false, true},            // no process
      {&mario, "DEVADU", ProcessId(), false, false},  // no right: a warning
      {&mario, "CER2023", ProcessId(), true, true},
      {&admin, "DEVADU", ProcessId(), true, true},    // administrators need no rights
  };
  for (const Case& c : cases) {
    // flag starts opposite to the expected value, so each refusal must set it.
    bool flag = !c.error_flag;
    EXPECT_EQ(um->StartProgram(*c.user, c.key, c.pid, flag), c.ok) << c.key << um->LastError();
    if (!c.ok) {
      EXPECT_EQ(flag, c.error_flag) << c.key;
    }
  }
  // A second EndProgram finds no run left. The administrator's DEVADU run ends under the
  // lower-case key.
  EXPECT_TRUE(um->EndProgram(mario, "CER2023"));
  EXPECT_FALSE(um->EndProgram(mario, "CER2023")) << "nothing left to end";
  EXPECT_TRUE(um->EndProgram(admin, "devadu"));
}

// A run registered under a reaped pid does not block the lock. A run in a live helper blocks it,
// names MARIO in the error and creates no lock file.
TEST_F(UmTest, RunOfADeadProcessCountsAsEnded) {
  auto um = Service("ADMIN", "Adm1n!pw");
  auto other = Service();
  bool flag = false;
  ASSERT_TRUE(other->StartProgram(*other->GetUserByNumber(mario_), "CER2023", DeadPid(), flag));
  EXPECT_TRUE(um->LockProgram("CER2023", 46, "CER2023.lck")) << um->LastError();
  EXPECT_TRUE(um->UnlockProgram("CER2023"));

  Child alive("run", "");
  ASSERT_EQ(alive.Wait(), 'y');
  EXPECT_FALSE(um->LockProgram("CER2023", 46, "CER2023.lck"));
  EXPECT_NE(um->LastError().find("MARIO"), std::string::npos) << um->LastError();
  EXPECT_FALSE(um->LockFileExists("CER2023.lck")) << "a refused lock leaves no file";
  alive.Kill();
  EXPECT_TRUE(um->LockProgram("CER2023", 46, "CER2023.lck")) << um->LastError();
}

TEST_F(UmTest, TemporaryUsersStopAt99AndAreTakenAgain) {
  DateTime t0{2024, 3, 1, 10, 0, 0, 0};
  // The clock is frozen at t0, and TearDown clears the hook.
  SetClockForTesting([&] { return t0; });
  auto um = Service();
  for (int i = 1; i <= 99; ++i) {
    auto name = um->NewUserTemp(46);
    ASSERT_TRUE(name) << i << " " << um->LastError();
    // Names use two digits: i = 5 gives "Temp#05", i = 42 gives "Temp#42".
    ASSERT_EQ(*name, (i < 10 ? "Temp#0" : "Temp#") + std::to_string(i));
  }
  // The hundredth request fails with the fixed message, and program id 999 also fails.
  EXPECT_FALSE(um->NewUserTemp(46));
  EXPECT_EQ(um->LastError(), "Numero utenti superiore a 99.");
  EXPECT_FALSE(um->NewUserTemp(999)) << "unknown program";

  // A temporary user logs in with its own name and may run the program.
  auto temp = Service("Temp#05", "Temp#05");
  UmUser t5 = *temp->CurrentUser();
  EXPECT_EQ(t5.Programs()->count("CER2023"), 1u);
  EXPECT_TRUE(t5.Programs()->at("CER2023").SetAttribute("FileLav", "001"));
  bool flag = false;
  // Registering under a dead pid frees Temp#05 at once. Taking it again clears its attributes, and
  // no other name is free at t0.
  ASSERT_TRUE(temp->StartProgram(t5, "CER2023", DeadPid(), flag)) << temp->LastError();
  EXPECT_EQ(um->NewUserTemp(46), "Temp#05") << "its process is gone";
  EXPECT_EQ(um->GetUnknownProgram("CER2023", t5.Number()).getAttribute("FileLav"), std::nullopt)
      << "nothing of the earlier use survives";
  EXPECT_FALSE(um->NewUserTemp(46));

  // Two minutes later, names that never ran can be taken again, and Temp#01 comes first.
  t0.minute = 2;  // two minutes on: the ones never started may be taken again
  EXPECT_EQ(um->NewUserTemp(46), "Temp#01");
}

}  // namespace
}  // namespace qorvan::platform::testing_um
