// qorvan-admin dump, run as the real executable on a temporary system root
// where the real import has filled archive 001 from the example files: a dump
// reads and creates nothing (the tree of the system root compared before and
// after, a missing archive an error that says so), fields keyed by number or
// by name, JSON lines and CSV, NUL bytes of a field shown as blanks.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "tests/tools/admin/admin_fixture.h"

namespace qorvan {
namespace {

using namespace std::string_literals;

const std::string kQorvan = std::string(QV_BINARY_DIR) + "/app/qorvan";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find('\n', pos);
    lines.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    pos = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

class AdminDumpTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    ASSERT_EQ(InstallWithAdmin({"--users-file", PrivateFile("users", "5:DEMO:Demo-pw-5\n")}).exit_code, 0);
  }

  // The import of the example files into archive 001, run as user 5 from the
  // program folder.
  void ImportExamples() {
    const fs::path input = root_ + "/drives/c/EXP";
    fs::create_directories(input);
    for (const auto& f : fs::directory_iterator(std::string(QV_SOURCE_DIR) + "/examples/input"))
      fs::copy_file(f.path(), input / f.path().filename());
    testing::ChildOptions options;
    options.cwd = root_ + "/drives/c/MERA-STD/2023/CU-2023";
    const testing::ChildResult run =
        testing::RunChild({kQorvan, "C", "D", "C:\\EXP", "1", "0", "5"}, options, OutputBase(), 120000);
    fs::remove(OutputBase() + ".out");
    fs::remove(OutputBase() + ".err");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
  }

  std::string Database() const { return root_ + "/drives/d/MERA-STD/qxstudio.db"; }
};

// Whatever a dump answers, the system root is left as it was: no archive
// folder, run folder, database or table made on either drive.
TEST_F(AdminDumpTest, ADumpCreatesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    const char* says;  // on standard error
  };
  const Case before_import[] = {
      {"no archive yet", {"dump", "--archive", "1", "--table", "4"}, 1, "archive 001 does not exist on D:"},
      {"the archive folder made by hand, no database", {}, 1, "cannot be read"},
  };
  const Case after_import[] = {
      {"archive 1", {"dump", "--archive", "1", "--table", "4"}, 0, ""},
      {"archive 1 as names in CSV", {"dump", "--archive", "001", "--table", "004", "--names", "--format", "csv"}, 0, ""},
      {"drives given the old way", {"dump", "--archive", "1", "--table", "4", "--drive", "D", "--program-drive", "C"},
       0, ""},
      {"an archive never imported into", {"dump", "--archive", "2", "--table", "4"}, 1,
       "archive 002 does not exist on D: (no folder D:\\MERA-STD\\2023\\CU-2023\\ARCHIVI\\002"},
      {"a table outside the dictionary", {"dump", "--archive", "1", "--table", "998"}, 1,
       "table 998 is not in the dictionary"},
      {"a drive without an installation", {"dump", "--archive", "1", "--table", "4", "--archive-drive", "Q"}, 1,
       "no installation on Q:"},
  };
  auto check = [&](const Case& c) {
    const std::vector<std::string> tree = TreeOf(root_);
    const Result r = Admin(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_EQ(TreeOf(root_), tree) << c.name;
  };
  check(before_import[0]);
  // A folder alone is no archive: the database is not made behind it.
  ASSERT_TRUE(fs::create_directories(root_ + "/drives/d/MERA-STD/2023/CU-2023/ARCHIVI/001"));
  Case by_hand = before_import[1];
  by_hand.args = before_import[0].args;
  check(by_hand);
  EXPECT_FALSE(fs::exists(Database()));
  fs::remove_all(root_ + "/drives/d/MERA-STD/2023/CU-2023/ARCHIVI/001");

  ImportExamples();
  for (const Case& c : after_import) check(c);
  EXPECT_FALSE(fs::exists(root_ + "/drives/c/MERA-STD/2023/CU-2023/ARCHIVI"));
  EXPECT_FALSE(fs::exists(root_ + "/drives/c/MERA-STD/qxstudio.db"));
}

// JSON lines keyed by number and by name, and CSV with a header of names,
// one row a record in the same order.
TEST_F(AdminDumpTest, FieldsByNumberOrNameAsJsonOrCsv) {
  ImportExamples();
  const Result numbers = Admin({"dump", "--archive", "1", "--table", "4"});
  const Result names = Admin({"dump", "--archive", "1", "--table", "4", "--names"});
  const Result csv = Admin({"dump", "--archive", "1", "--table", "4", "--names", "--format", "csv"});
  ASSERT_EQ(numbers.exit_code, 0) << numbers.err;
  ASSERT_EQ(names.exit_code, 0) << names.err;
  ASSERT_EQ(csv.exit_code, 0) << csv.err;
  const std::vector<std::string> by_number = Lines(numbers.out), by_name = Lines(names.out);
  const std::vector<std::string> rows = Lines(csv.out);
  ASSERT_GE(by_number.size(), 2u) << numbers.out;
  ASSERT_EQ(by_name.size(), by_number.size());
  ASSERT_EQ(rows.size(), by_number.size() + 1) << csv.out;

  EXPECT_EQ(by_number[0].rfind("{\"table\":\"004\",\"pos\":1,\"image\":\"I ", 0), 0u) << by_number[0];
  EXPECT_NE(by_number[0].find("\"4\":\"00001\",\"5\":\"BIANCHI LAURA "), std::string::npos) << by_number[0];
  EXPECT_NE(by_name[0].find("\"CodicePercipiente\":\"00001\",\"Denominazione\":\"BIANCHI LAURA "), std::string::npos)
      << by_name[0];
  EXPECT_NE(by_name[0].find("\"CodiceFiscale\":\"BNCLRA85M41L219R\""), std::string::npos) << by_name[0];
  EXPECT_EQ(by_name[0].find("\"5\":"), std::string::npos) << "a named field keeps no number";

  EXPECT_EQ(rows[0].rfind("pos;StatoRecord;DataVariazione;UtenteVariazione;CodicePercipiente;Denominazione;", 0), 0u)
      << rows[0];
  EXPECT_EQ(rows[0].back(), '\r') << "CSV lines end with CR LF";
  EXPECT_EQ(rows[1].rfind("1;I;", 0), 0u) << rows[1];
  EXPECT_NE(rows[1].find(";00001;BIANCHI LAURA "), std::string::npos) << rows[1];
  EXPECT_EQ(rows[2].rfind("2;I;", 0), 0u) << rows[2];

  // Every command's help names these options.
  const Result help = Admin({"dump", "--help"});
  for (const char* s : {"--names", "--format FORMAT", "csv", "--archive-drive D"})
    EXPECT_NE(help.out.find(s), std::string::npos) << s;
}

// NUL bytes in a text field (left by other programs) are blanks in the
// field's value, while the image keeps the bytes; a field holding ';' or '"'
// is quoted in CSV.
TEST_F(AdminDumpTest, NulBytesAreBlanksInTheFields) {
  ImportExamples();
  // The stored image of the first payee, in whichever file table holds it.
  const std::string prefix = "I           00001BIANCHI LAURA";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Database().c_str(), &db), SQLITE_OK);
  std::vector<std::string> tables;
  sqlite3_stmt* list = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'f%'", -1,
                               &list, nullptr),
            SQLITE_OK);
  while (sqlite3_step(list) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
  sqlite3_finalize(list);
  std::string table, image;
  long long pos = 0;
  for (const std::string& t : tables) {
    sqlite3_stmt* read = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, ("SELECT pos, image FROM " + t + " WHERE substr(image, 1, ?) = ?").c_str(), -1,
                                 &read, nullptr),
              SQLITE_OK);
    sqlite3_bind_int(read, 1, static_cast<int>(prefix.size()));
    sqlite3_bind_blob(read, 2, prefix.data(), static_cast<int>(prefix.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(read) == SQLITE_ROW) {
      table = t;
      pos = sqlite3_column_int64(read, 0);
      image.assign(static_cast<const char*>(sqlite3_column_blob(read, 1)),
                   static_cast<size_t>(sqlite3_column_bytes(read, 1)));
    }
    sqlite3_finalize(read);
  }
  ASSERT_FALSE(table.empty()) << "no stored record begins with " << prefix;
  image.replace(prefix.size() - 13, 13, "BIANCHI\0L\"A;A"s);
  sqlite3_stmt* write = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, ("UPDATE " + table + " SET image = ? WHERE pos = ?").c_str(), -1, &write, nullptr),
            SQLITE_OK);
  sqlite3_bind_blob(write, 1, image.data(), static_cast<int>(image.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(write, 2, pos);
  ASSERT_EQ(sqlite3_step(write), SQLITE_DONE);
  sqlite3_finalize(write);
  sqlite3_close(db);

  const Result json = Admin({"dump", "--archive", "1", "--table", "4"});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const std::string first = Lines(json.out)[0];
  EXPECT_NE(first.find("\"5\":\"BIANCHI L\\\"A;A "), std::string::npos) << first;
  EXPECT_NE(first.find("BIANCHI\\u0000L\\\"A;A"), std::string::npos) << "the image keeps the byte\n" << first;

  const Result csv = Admin({"dump", "--archive", "1", "--table", "4", "--format", "csv"});
  ASSERT_EQ(csv.exit_code, 0) << csv.err;
  EXPECT_NE(csv.out.find(";00001;\"BIANCHI L\"\"A;A "), std::string::npos) << csv.out;
}

}  // namespace
}  // namespace qorvan
