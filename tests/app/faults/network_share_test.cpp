// The embedded archive on a network file system: the import refuses to start
// (status 5, a message pointing to the PostgreSQL set-up) and the installer
// refuses to lay one out, before either writes a byte there.  The share is a
// real one: an SFTP file system mounted through FUSE (sshfs in passive mode,
// talking to a local sftp-server through socat), which the kernel lists as
// "fuse.sshfs" like any office share mounted with sshfs.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "faults_fixture.h"

namespace qorvan::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSftpServer = "/usr/lib/openssh/sftp-server";

bool Mounted(const std::string& point) {
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line))
    if (line.find(" " + point + " ") != std::string::npos) return true;
  return false;
}

class NetworkShareTest : public FaultsTest {
 protected:
  void SetUp() override {
    FaultsTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    char tmpl[] = "/tmp/qv-share-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    share_ = tmpl;
    point_ = share_ + "/mounted";
    fs::create_directories(share_ + "/exported");
    fs::create_directories(point_);
    const std::string why = Mount();
    QV_REQUIRE(why.empty(), why);
  }
  void TearDown() override {
    if (mounter_ > 0) {
      RunProgram({"/usr/bin/fusermount3", "-u", point_});
      kill(mounter_, SIGTERM);
      waitpid(mounter_, nullptr, 0);
    }
    std::error_code ec;
    if (!share_.empty() && !Mounted(point_)) fs::remove_all(share_, ec);
    FaultsTest::TearDown();
  }

  // Mounts share_/exported on point_; "" when mounted, else why not.
  std::string Mount() {
    for (const char* tool : {"/usr/bin/socat", "/usr/bin/sshfs", kSftpServer})
      if (!fs::exists(tool)) return std::string(tool) + " is missing (packages socat, sshfs, openssh-sftp-server)";
    // socat reads ":" and "," inside an address as its own: escaped.
    const std::string sshfs = "/usr/bin/sshfs -f -o passive localhost\\:" + share_ + "/exported " + point_;
    mounter_ = fork();
    if (mounter_ == 0) {
      execl("/usr/bin/socat", "socat", (std::string("EXEC:") + kSftpServer).c_str(),
            ("EXEC:" + std::string(sshfs)).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 100 && !Mounted(point_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return Mounted(point_) ? "" : "the SFTP file system could not be mounted (FUSE unavailable?)";
  }

  static std::string Env(const char* name) { return std::getenv(name) ? std::getenv(name) : ""; }

  std::string share_, point_;
  pid_t mounter_ = -1;
};

TEST_P(NetworkShareTest, TheEmbeddedArchiveOnANetworkShareIsRefusedAtStart) {
  GenerateInput(1, 7, 2, 3);
  ASSERT_EQ(RunImport().status, 0) << "the archives on the local drive";
  // The office moves the archive drive onto the share.
  fs::copy(Host("D:\\"), point_, fs::copy_options::recursive);
  std::string drives;
  {
    std::ifstream in(root_ + "/drives.ini");
    std::string line;
    while (std::getline(in, line)) drives += (line.rfind("D=", 0) == 0 ? "D=" + point_ : line) + "\n";
  }
  std::ofstream(root_ + "/drives.ini") << drives;
  ASSERT_EQ(Host("D:\\MERA-STD"), point_ + "/MERA-STD");
  const ChildResult run = RunImport();
  EXPECT_EQ(run.status, 5) << run.err;
  EXPECT_NE(run.err.find("file system di rete (fuse.sshfs)"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("qorvan-admin install --postgres"), std::string::npos) << run.err;
  EXPECT_TRUE(TableLines(ReportLines()).empty()) << "nothing imported";

  // The installer refuses such a drive for the embedded archive outright.
  const std::string other = share_ + "/other-workstation";
  const ChildResult install = RunProgram({"/usr/bin/env", "QORVAN_SYSROOT=" + other,
                                          std::string(QV_BINARY_DIR) + "/tools/qorvan-admin", "install",
                                          "--archive-drive-folder", point_ + "/second", "--admin-password-file",
                                          WritePrivateFile(root_ + "/admin-password", "x\n"),
                                          "--dictionary", std::string(QV_DICTIONARY_OUT)});
  EXPECT_EQ(install.status, 1) << install.out << install.err;
  EXPECT_NE(install.err.find("network file system (fuse.sshfs)"), std::string::npos) << install.err;
  EXPECT_NE(install.err.find("--postgres"), std::string::npos) << install.err;
  EXPECT_FALSE(fs::exists(other + "/qorvan.ini"));
}

INSTANTIATE_TEST_SUITE_P(Sqlite, NetworkShareTest, ::testing::Values(Backend::kSqlite), BackendName);

}  // namespace
}  // namespace qorvan::testing
