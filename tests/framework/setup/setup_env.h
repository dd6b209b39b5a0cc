// A temporary workstation for the installation-upkeep tests: its own system
// root with drives C: and D:, its own temporary folder, the message boxes
// captured, and the numbered messages these modules raise.
#pragma once
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/users/user_management.h"
#include "framework/util/run_context.h"
#include "framework/util/numbered_message.h"
#include "framework/util/numbered_messages.h"
#include "framework/util/run_folders.h"
#include "platform/fs.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/sysroot.h"
#include "platform/system.h"
#include "framework/util/framework_hooks.h"

namespace qorvan::testing {

// One captured message box: the text shown and the style flags it was raised with.
struct Box {
  std::string text;
  int style;
};

class WorkstationTest : public ::testing::Test {
 protected:
  // Each test gets a fresh root under /tmp. QORVAN_SYSROOT and TMPDIR point inside it, and
  // drives.ini maps C: and D: to its c and d subfolders. The host's LOCALAPPDATA and display
  // variables are removed from the environment.
  void SetUp() override {
    char tmpl[] = "/tmp/qv-upk-XXXXXX";
    root_ = mkdtemp(tmpl);
    setenv("QORVAN_SYSROOT", root_.c_str(), 1);
    std::filesystem::create_directories(root_ + "/tmp");
    setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
    unsetenv("LOCALAPPDATA");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    WriteHost(root_ + "/drives.ini", "[Drives]\nC=" + root_ + "/c\nD=" + root_ + "/d\n");
    // Boxes are recorded instead of shown and always answered with OK, so a test can count them
    // and read their text and style.
    platform::SetMessageBoxHandlerForTesting([this](const std::string& text, int style) {
      boxes_.push_back({text, style});
      return platform::kIdOk;
    });
    // Ending the application only increments a counter, so code under test that asks to quit does
    // not stop the test process.
    Hooks().end_application = [this] { ++end_application_calls_; };
    LoadMessages({90012, 90044, 90045, 90063, 95205});
    // A fixed clock makes timestamps in logs and files predictable.
    platform::SetClockForTesting([] { return platform::DateTime{2024, 12, 13, 10, 11, 12, 0}; });
  }

  // Every hook installed in SetUp is reset here, so the next test starts from the defaults.
  void TearDown() override {
    platform::SetMessageBoxHandlerForTesting({});
    platform::SetClockForTesting({});
    Hooks().end_application = nullptr;
    SetMessageTable(nullptr);
    ClearProgramObjectsForTesting();
    ClearRunFolders();
    ResetUserRecord();
    std::error_code ec;
    // Owner permissions are added back before removal, so read-only files left by a test, such as
    // RO.TAB, do not stop remove_all. Both calls take an error_code and do not throw.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
  }

  // Every message here has the warning style and the text "<number>: %1|%2|%3".
  static void LoadMessages(const std::vector<int>& numbers) {
    auto table = std::make_unique<MessageTable>();
    for (int n : numbers) {
      pugi::xml_document doc;
      pugi::xml_node m = doc.append_child("Messaggio");
      m.append_attribute("Id") = n;
      m.append_attribute("Btns") = 48;
      // Three placeholders, so a message shows its arguments separated by '|'. Message 95205 in
      // MakePathCreatesEveryMissingLevel becomes "95205: <%1>|<path>|".
      m.text() = (std::to_string(n) + ": %1|%2|%3").c_str();
      auto msg = std::make_shared<ClsMsg>();
      msg->ReadMessage(m);
      (*table)[std::to_string(n)] = msg;
    }
    SetMessageTable(std::move(table));
  }

  // Takes a host path and creates missing parent folders first. If the open fails, ASSERT_NE ends
  // only this helper and marks the test failed.
  static void WriteHost(const std::string& host, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    FILE* f = fopen(host.c_str(), "wb");
    ASSERT_NE(f, nullptr) << host;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  // Windows path of the emulated workstation.
  static void Write(const std::string& path, const std::string& text) { WriteHost(platform::HostPath(path), text); }
  // Starts from an empty string and returns whatever ReadWholeFile puts in it.
  static std::string Read(const std::string& path) {
    std::string s;
    platform::ReadWholeFile(path, s);
    return s;
  }
  static bool Exists(const std::string& path) { return platform::PathExists(path); }

  // Keeps only the texts, for comparing a run's boxes as one vector.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> t;
    for (const auto& b : boxes_) t.push_back(b.text);
    return t;
  }

  std::string root_;
  std::vector<Box> boxes_;
  int end_application_calls_ = 0;
};

}  // namespace qorvan::testing
