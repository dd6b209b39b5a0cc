// qorvan-admin reference load and the encodings of its files, run as the real
// executable on an installed temporary system root: UTF-8 with or without a
// byte-order mark and Windows-1252 when the option says so are stored as the
// same text; input that is not valid in the encoding it is read in is
// refused with its line number and writes nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "tests/tools/admin/admin_fixture.h"

namespace qorvan {
namespace {

using namespace std::string_literals;

class AdminReferenceTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    ASSERT_EQ(InstallWithAdmin().exit_code, 0);
  }

  // The nation's description as the reference database holds it (UTF-8), "" when none.
  std::string Nation(const std::string& code) {
    sqlite3* db = nullptr;
    std::string value;
    if (sqlite3_open_v2((root_ + "/db/KVBD2004TAB.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, "SELECT T149_Descrizione FROM T149Nazioni WHERE PK_CodiceNaz = ?", -1, &st, nullptr);
      sqlite3_bind_text(st, 1, code.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return value;
  }

  Result Load(const std::string& bytes, const std::vector<std::string>& extra = {}) {
    const std::string csv = PrivateFile("nations.csv", bytes);
    std::vector<std::string> args = {"reference", "load", "--nations", csv};
    args.insert(args.end(), extra.begin(), extra.end());
    return Admin(args);
  }
};

// D’AMERICA in each accepted form is stored as the same text, never garbled.
TEST_F(AdminReferenceTest, EveryAcceptedEncodingStoresTheSameText) {
  const std::string stored = "D\xE2\x80\x99" "AMERICA";  // as the database keeps it (UTF-8)
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> options;
  } cases[] = {
      {"UTF-8 without byte-order mark", "code;description\n536;D\xE2\x80\x99" "AMERICA\n", {}},
      {"UTF-8 with byte-order mark", "\xEF\xBB\xBF" "536;D\xE2\x80\x99" "AMERICA\r\n", {}},
      {"UTF-8 said so", "536;D\xE2\x80\x99" "AMERICA\n", {"--encoding", "UTF-8"}},
      {"Windows-1252 said so", "536;D\x92" "AMERICA\n", {"--encoding", "windows-1252"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Load("536;OTHER\n").exit_code, 0);
    const Result r = Load(c.bytes, c.options);
    EXPECT_EQ(r.exit_code, 0) << c.name << "\n" << r.err;
    EXPECT_EQ(Nation("536"), stored) << c.name;
  }
}

// Bytes that are not valid in the encoding the file is read in are refused
// with the file and the line; the table keeps what it held.
TEST_F(AdminReferenceTest, InputNotValidInItsEncodingIsRefusedWithItsLine) {
  ASSERT_EQ(Load("536;KEPT\n").exit_code, 0);
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> options;
    const char* says;
  } cases[] = {
      {"Windows-1252 bytes read as UTF-8", "1;A\n536;D\x92" "AMERICA\n", {}, "line 2: the byte 0x92 is not UTF-8"},
      {"an overlong UTF-8 form", "1;A\n2;B\n536;X\xC0\xAF\n", {}, "line 3: the byte 0xC0 is not UTF-8"},
      {"a UTF-8 surrogate", "536;X\xED\xA0\x80\n", {}, "line 1: the byte 0xED is not UTF-8"},
      {"UTF-8 cut short at the end", "536;X\xE2\x80", {}, "line 1: the byte 0xE2 is not UTF-8"},
      {"a character Windows-1252 has no place for", "1;A\n536;\xE6\x97\xA5\n", {}, "line 2: the character U+65E5"},
      {"a NUL byte", "536;A\0B\n"s, {}, "line 1: control character 0x00"},
      {"UTF-16", "\xFF\xFE" "5\0" "3\0"s, {}, "line 1: the file is UTF-16"},
      {"a byte Windows-1252 does not define", "1;A\n536;X\x81\n", {"--encoding", "windows-1252"},
       "line 2: the byte 0x81 stands for no character in Windows-1252"},
      {"UTF-8 said to be Windows-1252", "\xEF\xBB\xBF" "536;X\n", {"--encoding", "cp1252"},
       "line 1: the file begins with a UTF-8 byte-order mark"},
      {"an encoding not taken", "536;X\n", {"--encoding", "latin9"}, "--encoding takes utf-8 or windows-1252"},
  };
  for (const Case& c : cases) {
    const Result r = Load(c.bytes, c.options);
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << "\n" << r.err;
    if (std::string(c.says).rfind("line", 0) == 0) {
      EXPECT_NE(r.err.find(secrets_ + "/nations.csv, line"), std::string::npos) << c.name << "\n" << r.err;
    }
    EXPECT_EQ(Nation("536"), "KEPT") << c.name;
  }
}

// The usage names the columns, the rules and the encodings.
TEST_F(AdminReferenceTest, TheHelpStatesTheColumnsAndEncodings) {
  const Result r = Admin({"reference", "load", "--help"});
  ASSERT_EQ(r.exit_code, 0);
  for (const char* s : {"CODE;DESCRIPTION", "1 to 3 digits", "1 to 4", "100", "UTF-8", "byte-order mark",
                        "--encoding ENCODING", "windows-1252", "line number"})
    EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
}

}  // namespace
}  // namespace qorvan
