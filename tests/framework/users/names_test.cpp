// Pure rules of user management: program keys, lock-file names and their
// encoding, the Base64 icon, the fixed messages and the archive folder.
#include <filesystem>

#include <gtest/gtest.h>

#include "framework/users/base64.h"
#include "framework/users/lock_file_name.h"
#include "users_fixture.h"
#include "framework/util/framework_hooks.h"

namespace qorvan::testing_users {
namespace {

TEST(ProgramKey, CodesAndYearFlags) {
  struct Case {
    int number, flag;
    const char* key;
  } cases[] = {{46, 1, "CER2023"}, {46, 2, "CER2022"}, {46, -1, "CER2022"}, {46, 0, "CER"},
               {16, 0, "DEVADU"},  {26, 0, "ANAGRA"},  {30, 0, "IMMOBI"},   {37, 0, "BD2004"},
               {99, 1, "2023"}};
  // Flag 1 appends 2023, flags 2 and -1 append 2022, and flag 0 appends no year. Unknown number 99
  // gives the year alone.
  for (const Case& c : cases) EXPECT_EQ(GetProgramKey(c.number, c.flag), c.key) << c.number;
}

TEST(LockFileName, DeclarationAndOtherTables) {
  struct Case {
    int16_t table;
    const char* kind;
    const char* name;
  } cases[] = {
      {1, "ARC", "CER2023-012-RSSMRA80A01H501U .ope"},
      {1, "TAB", "CER2023-T001-TAB-RSSMRA80A01H501U .ope"},
      {4, "ARC", "CER2023-T004-012-RSSMRA80A01H501U .ope"},
      {31, "TMP", "CER2023-T031-TMP-RSSMRA80A01H501U .ope"},
      {37, "DB_", "CER2023-T037-DB_-RSSMRA80A01H501U .ope"},
      {88, "OLD", "CER2023-T088-OLD-RSSMRA80A01H501U .ope"},
  };
  // Table 1 with ARC is the declaration: archive number kept, no table part. Any other table or
  // kind gets "T" plus three digits and the kind instead of the archive number. The key's trailing
  // blank is kept.
  for (const Case& c : cases)
    EXPECT_EQ(BuildLockFileName("CER2023", "012", "RSSMRA80A01H501U ", c.table, c.kind), c.name)
        << c.table << " " << c.kind;
}

TEST(LockFileName, UnsafeKeyTextsStayInsideTheFolder) {
  struct Case {
    const char* text;
    const char* encoded;
  } cases[] = {
      {"ABC 12_x-y.z", "ABC 12_x-y.z"},
      {"../../etc/passwd", "%2E.%2F..%2Fetc%2Fpasswd"},
      {"..", "%2E."},
      {"a\\b:c*?", "a%5Cb%3Ac%2A%3F"},
      {"100%", "100%25"},
      {"citt\xE0", "citt%E0"},
      {"", ""},
  };
  // '/', '\\', ':', '*', '?', '%', non-ASCII bytes and NUL become %XX in upper-case hex. Only a
  // leading '.' is encoded, so ".." can never form a path segment. Space, '_', '-' and inner dots
  // pass through.
  for (const Case& c : cases) EXPECT_EQ(EncodeFileNamePart(c.text), c.encoded) << c.text;
  // The explicit length keeps the embedded NUL in the string.
  EXPECT_EQ(EncodeFileNamePart(std::string("a\0b", 3)), "a%00b");
  const std::string name = BuildLockFileName("CER2023", "012", "../../x", 1, "ARC");
  EXPECT_EQ(name.find('/'), std::string::npos);
  EXPECT_EQ(name, "CER2023-012-%2E.%2F..%2Fx.ope");
}

TEST(Base64, DecodesTheIcon) {
  EXPECT_EQ(DecodeBase64(kIconBase64), std::string("\x89PNG\r\n\x1a\n"));
  // Padding shortens the result to two or one byte. CR LF inside the input is skipped.
  EXPECT_EQ(DecodeBase64("TWFu"), "Man");
  EXPECT_EQ(DecodeBase64("TWE="), "Ma");
  EXPECT_EQ(DecodeBase64("TQ=="), "M");
  EXPECT_EQ(DecodeBase64("TW\r\nFu"), "Man");
  EXPECT_EQ(DecodeBase64(""), "");
  // A character outside the alphabet, or data after the padding, gives a false (empty) result
  // instead of a string.
  EXPECT_FALSE(DecodeBase64("TW!u"));
  EXPECT_FALSE(DecodeBase64("TQ==TQ"));
}

class UserMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    // Shown messages are also logged under the system root: a folder of the test's own.
    char tmpl[] = "/tmp/qv-msgs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    setenv("QORVAN_SYSROOT", root_.c_str(), 1);
    // Records each box instead of showing it and answers OK. end_application only counts calls.
    platform::SetMessageBoxHandlerForTesting([this](const std::string& text, int style) {
      boxes_.push_back({text, style});
      return platform::kIdOk;
    });
    Hooks().end_application = [this] { ++ends_; };
  }
  void TearDown() override {
    // Restores the handler and hook so later tests see no leftovers from this fixture.
    platform::SetMessageBoxHandlerForTesting({});
    Hooks().end_application = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    unsetenv("QORVAN_SYSROOT");
  }
  std::string root_;
  std::vector<Box> boxes_;
  int ends_ = 0;
};

TEST_F(UserMessages, TextsIconsAndTheEndAfterAnError) {
  struct Case {
    int number;
    const char* t1;
    const char* t2;
    const char* text;
    int icon;
  } cases[] = {
      {90012, "", "", "Funzione non attivabile. Ci sono altri utenti!", platform::kMbIconWarning},
      {95052, "MARIO", "", "E' in corso un'operazione esclusiva sugli archivi dall'utente: MARIO",
       platform::kMbIconWarning},
      {95158, "RezudoruVirure.Initialize", "no db", "Errore chiamata RezudoruVirure.Initialize\r\n(no db)",
       platform::kMbIconError},
      {95179, "CU 2023", "XX",
       "Il valore della propriet\xE0 App.Title <CU 2023> \xE8 diverso dal valore <XX> presente nella "
       "Gestione Utenti.",
       platform::kMbIconError},
      {95185, "", "", "Numero utenti superiore a 99.", platform::kMbIconError},
      {95255, "La dichiarazione K", "MARIO", "La dichiarazione K \xE8 in uso dall'utente MARIO",
       platform::kMbIconWarning},
      {12345, "a", "b", "", platform::kMbIconError},
  };
  for (const Case& c : cases) {
    boxes_.clear();
    ends_ = 0;
    ShowUserMessage(c.number, c.t1, c.t2);
    ASSERT_EQ(boxes_.size(), 1u) << c.number;
    EXPECT_EQ(boxes_[0].text, c.text) << c.number;
    EXPECT_EQ(boxes_[0].style, c.icon) << c.number;
    // Every message with the error icon also calls end_application once; warnings never do.
    // Unknown number 12345 shows empty text as an error and still ends.
    EXPECT_EQ(ends_, c.icon == platform::kMbIconError ? 1 : 0) << c.number;
  }
}

TEST_F(UserMessages, PlaceholdersAreReplacedEverywhereInOrder) {
  // The first argument itself contains "%2", and the expected text has it replaced by "v". So %2
  // is substituted in the text after %1 has been inserted.
  ShowUserMessage(95180, "%2 campo", "v");
  EXPECT_EQ(boxes_.at(0).text, "Errore di scrittura nella Gestione Utenti del campo v campo , Valore [v]");
}

TEST(ArchiveFolder, TemplateFilledWithTheNumber) {
  SetRunFolders("R");
  SetArchiveDrive("D:");
  struct Case {
    const char* n;
    const char* folder;
  } cases[] = {{"012", "D:\\R\\2023\\CU-2023\\ARCHIVI\\012"},
               {"", "D:\\R\\2023\\CU-2023\\ARCHIVI\\001"},
               {"7", "D:\\R\\2023\\CU-2023\\ARCHIVI\\7xx"},
               {"12345", "D:\\R\\2023\\CU-2023\\ARCHIVI\\123"}};
  // An empty number gives "001", a one-character number is padded with "xx", and a longer one is
  // cut to three characters.
  for (const Case& c : cases) EXPECT_EQ(GetArchiveFolder(c.n), c.folder) << c.n;
  ClearRunFolders();
  // With no folder template, the archive drive is returned unchanged.
  EXPECT_EQ(GetArchiveFolder("012"), "D:") << "no template: unchanged";
  // Clears the global user record these calls filled, so other tests start clean.
  ResetUserRecord();
}

}  // namespace
}  // namespace qorvan::testing_users
