// Where qorvan-admin install takes the dictionary from when --dictionary is
// not given: an installed program (cmake --install, the Debian package) from
// <prefix>/share/qorvan beside its bin folder, one run from the build tree
// from the builder's output.  The installed program is a copy of the built
// one in a prefix of the test's own: a symbolic link would not do, as the
// program finds its prefix from its own resolved path.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/fs.h"
#include "tests/support/child_process.h"
#include "tests/tools/admin/admin_fixture.h"

namespace qorvan {
namespace {

constexpr const char* kProgramFolder = "C:\\MERA-STD\\2023\\CU-2023\\";

class AdminInstalledLayoutTest : public AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    std::string tmpl = "/tmp/qv-admin-prefix-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    prefix_ = tmpl;
    fs::create_directories(prefix_ + "/bin");
    fs::copy_file(kAdmin, prefix_ + "/bin/qorvan-admin");
  }
  void TearDown() override {
    fs::remove_all(prefix_);
    AdminTest::TearDown();
  }

  // <prefix>/share/qorvan with the generated dictionary, and one file more
  // that only this folder holds.
  void LayInstalledDictionary() {
    fs::create_directories(prefix_ + "/share/qorvan");
    for (const auto& entry : fs::directory_iterator(QV_DICTIONARY_OUT))
      if (entry.is_regular_file()) fs::copy_file(entry.path(), fs::path(prefix_) / "share/qorvan" / entry.path().filename());
    std::ofstream(prefix_ + "/share/qorvan/INSTALLED.TXT") << "share/qorvan\n";
  }

  // `program` install with the tests' administrator and no --dictionary.
  Result InstallWith(const std::string& program) {
    std::vector<std::string> args = {program, "install"};
    for (const std::string& a : AdminPasswordArgs()) args.push_back(a);
    const testing::ChildResult child = testing::RunChild(args, {}, OutputBase(), 120000);
    fs::remove(OutputBase() + ".out");
    fs::remove(OutputBase() + ".err");
    return Result{child.status, child.out, child.err};
  }

  std::string prefix_;
};

TEST_F(AdminInstalledLayoutTest, AnInstalledProgramTakesTheDictionaryOfItsPrefix) {
  LayInstalledDictionary();
  const Result r = InstallWith(prefix_ + "/bin/qorvan-admin");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const char* f : {"FIL_CER.XML", "MESSAGGI.XML", "CODCAMPIQVD.XML", "INSTALLED.TXT"})
    EXPECT_TRUE(platform::PathExists(std::string(kProgramFolder) + f)) << f;
}

TEST_F(AdminInstalledLayoutTest, TheBuildTreeProgramTakesTheBuildersOutput) {
  const Result r = InstallWith(kAdmin);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const char* f : {"FIL_CER.XML", "MESSAGGI.XML", "CODCAMPIQVD.XML"})
    EXPECT_TRUE(platform::PathExists(std::string(kProgramFolder) + f)) << f;
}

TEST_F(AdminInstalledLayoutTest, WithoutADictionaryInEitherPlaceNothingIsWritten) {
  // A share/qorvan without the dictionary files is not taken either.
  fs::create_directories(prefix_ + "/share/qorvan");
  std::ofstream(prefix_ + "/share/qorvan/MESSAGGI.XML") << "<Messaggi/>\n";
  const Result r = InstallWith(prefix_ + "/bin/qorvan-admin");
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find(prefix_ + "/share/qorvan"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(prefix_ + "/dictionary/out"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--dictionary DIR"), std::string::npos) << r.err;
  ExpectNothingWritten("no dictionary");
}

}  // namespace
}  // namespace qorvan
