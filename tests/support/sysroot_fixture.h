// Test support: a temporary system root (one emulated workstation) per test,
// files written at Windows paths, and message boxes captured instead of shown.
// Header only, so this folder builds no test executable of its own.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/util/numbered_messages.h"
#include "platform/fs.h"
#include "platform/msgbox.h"
#include "platform/sysroot.h"
#include "platform/system.h"
#include "framework/util/framework_hooks.h"

namespace qorvan::testing {

struct ShownBox {
  std::string text;
  int style;
};

class SysrootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-found-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    setenv("QORVAN_SYSROOT", root_.c_str(), 1);
    unsetenv("QORVAN_ANSWERS");
    platform::SetCurrentDirectoryForTesting("");
    platform::SetInteractiveForTesting(false);
    platform::SetClockForTesting({});
    ends_ = 0;
    Hooks().end_application = [this] { ++ends_; };
    SetMessageTable(nullptr);
    CaptureBoxes(1);
  }

  void TearDown() override {
    platform::SetMessageBoxHandlerForTesting({});
    platform::SetCurrentDirectoryForTesting("");
    platform::SetInteractiveForTesting(std::nullopt);
    platform::SetClockForTesting({});
    Hooks().end_application = nullptr;
    SetMessageTable(nullptr);
    unsetenv("QORVAN_ANSWERS");
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Captures every box; each answers `answer`.
  void CaptureBoxes(int answer) {
    platform::SetMessageBoxHandlerForTesting([this, answer](const std::string& text, int style) {
      boxes_.push_back({text, style});
      return answer;
    });
  }

  // Host path of the folder standing for drive `letter` (created).
  std::string Drive(char letter) {
    std::string d = platform::DriveFolder(letter);
    std::filesystem::create_directories(d);
    return d;
  }

  // Writes `bytes` at a Windows path, creating the missing folders.
  void Put(const std::string& windows_path, const std::string& bytes) {
    std::string host = platform::HostPath(windows_path);
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    ASSERT_TRUE(platform::WriteFileAtomic(windows_path, bytes)) << windows_path;
  }

  std::string Read(const std::string& path) {
    std::string s;
    platform::ReadWholeFile(path, s);
    return s;
  }

  std::string root_;
  std::vector<ShownBox> boxes_;
  int ends_ = 0;
};

}  // namespace qorvan::testing
