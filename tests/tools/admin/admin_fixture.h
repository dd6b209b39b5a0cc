// What the qorvan-admin tests share: a temporary system root for each test,
// a folder beside it for the files that hold passwords (readable by their
// owner alone, as the program wants them), the real executable run as a
// child with its output caught (standard input empty, or the text a test
// gives), and the listing of a folder tree to compare before and after.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "framework/users/user_management.h"
#include "framework/util/framework_hooks.h"
#include "framework/util/run_context.h"
#include "framework/util/run_folders.h"
#include "platform/fs.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/sysroot.h"
#include "tests/support/child_process.h"

namespace qorvan {

namespace fs = std::filesystem;

inline const std::string kAdmin = std::string(QV_BINARY_DIR) + "/tools/qorvan-admin";
// The administrator password of every installation a test makes.
inline const std::string kAdminPassword = "Adm1n!pw";

struct Result {
  int exit_code = -1;
  std::string out, err;
};

inline std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every path below `folder` (relative) with the size of each file: what a
// command that only reads must leave as it found it.
inline std::vector<std::string> TreeOf(const std::string& folder) {
  std::vector<std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string relative = fs::relative(it->path(), folder).string();
    entries.push_back(it->is_regular_file() ? relative + " " + std::to_string(it->file_size()) : relative + "/");
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

class AdminTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = "/tmp/qv-admin-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    std::string secrets = "/tmp/qv-admin-secrets-XXXXXX";
    ASSERT_NE(mkdtemp(secrets.data()), nullptr);
    secrets_ = secrets;
    admin_password_file_ = PrivateFile("admin.pw", kAdminPassword + "\n");
    setenv("QORVAN_SYSROOT", root_.c_str(), 1);
    platform::SetMessageBoxHandlerForTesting([this](const std::string& text, int) {
      boxes_.push_back(text);
      return platform::kIdOk;
    });
    Hooks().end_application = [this] { ++ends_; };
  }
  void TearDown() override {
    ResetUserManagementForTesting();
    ResetUserRecord();
    ResetHooks();
    platform::SetMessageBoxHandlerForTesting({});
    platform::SetCurrentDirectoryForTesting("");
    Hooks().end_application = nullptr;
    ClearRunFolders();
    fs::remove_all(root_);
    fs::remove_all(secrets_);
  }

  // A file of the secrets folder holding `text`, readable by its owner alone
  // unless `permissions` say otherwise; its path.
  std::string PrivateFile(const std::string& name, const std::string& text,
                          fs::perms permissions = fs::perms::owner_read | fs::perms::owner_write) {
    const std::string path = secrets_ + "/" + name;
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << text;
    }
    fs::permissions(path, permissions, fs::perm_options::replace);
    return path;
  }

  // The options that give the administrator's password of the tests.
  std::vector<std::string> AdminPasswordArgs() const { return {"--admin-password-file", admin_password_file_}; }

  // The output files of a child: beside the system root, removed after the run.
  std::string OutputBase() const { return root_ + "/../" + fs::path(root_).filename().string(); }

  // qorvan-admin with `args`, its output caught; `env` ("NAME=value") is
  // added to this process's environment for the child; `input`, when given,
  // is its standard input.
  Result Admin(std::vector<std::string> args, const std::vector<std::string>& env = {},
               const std::optional<std::string>& input = std::nullopt) {
    args.insert(args.begin(), kAdmin);
    testing::ChildOptions options;
    options.set_env = env;
    int pipe_fds[2] = {-1, -1};
    if (input) {
      EXPECT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
      EXPECT_EQ(write(pipe_fds[1], input->data(), input->size()), static_cast<ssize_t>(input->size()));
      close(pipe_fds[1]);
      options.stdin_fd = pipe_fds[0];
    }
    const testing::ChildResult child = testing::RunChild(args, options, OutputBase(), 120000);
    if (input) close(pipe_fds[0]);
    fs::remove(OutputBase() + ".out");
    fs::remove(OutputBase() + ".err");
    return Result{child.status, child.out, child.err};
  }

  // qorvan-admin install with `extra` and the generated dictionary (unless
  // `extra` names another).
  Result Install(std::vector<std::string> extra = {}, const std::vector<std::string>& env = {}) {
    std::vector<std::string> args = {"install"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (std::find(extra.begin(), extra.end(), "--dictionary") == extra.end()) {
      args.push_back("--dictionary");
      args.push_back(QV_DICTIONARY_OUT);
    }
    return Admin(args, env);
  }

  // An installation with the tests' administrator and `extra`.
  Result InstallWithAdmin(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = AdminPasswordArgs();
    args.insert(args.end(), extra.begin(), extra.end());
    return Install(args);
  }

  // Nothing of an installation in the system root.
  void ExpectNothingWritten(const std::string& why) {
    EXPECT_FALSE(fs::exists(root_ + "/registry.ini")) << why;
    EXPECT_FALSE(fs::exists(root_ + "/qorvan.ini")) << why;
    EXPECT_FALSE(fs::exists(root_ + "/drives.ini")) << why;
    EXPECT_FALSE(fs::exists(root_ + "/pgpass")) << why;
  }

  std::string Host(const std::string& windows) { return platform::HostPath(windows); }
  std::string Ini(const std::string& file, const std::string& section, const std::string& key) {
    return platform::GetProfileString(section, key, "", 4096, file);
  }

  std::string root_;
  std::string secrets_;
  std::string admin_password_file_;
  std::vector<std::string> boxes_;
  int ends_ = 0;
};

}  // namespace qorvan
