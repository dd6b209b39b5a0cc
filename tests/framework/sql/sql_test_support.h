// Helpers of the database-access tests: captured numbered messages, the owner
// programs of user management, and ServerConfig.ini written where the
// database access looks for it (D:\MERA-STD\ServerConfig.ini).
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "framework/sql/database_access.h"
#include "framework/users/user_management.h"
#include "framework/util/numbered_message.h"
#include "framework/util/numbered_messages.h"
#include "platform/fs.h"
#include "platform/msgbox.h"
#include "platform/server_config.h"
#include "tests/platform/db/db_test_support.h"

namespace qorvan::testing_sql {

inline constexpr char kConfigPath[] = "D:\\MERA-STD\\ServerConfig.ini";

// One numbered message as shown: its number and the five placeholders.
struct ShownMessage {
  int number = 0;
  std::vector<std::string> texts;  // %1 .. %5
  std::string whole;
};

// Installs a message table whose texts are "N|%1|%2|%3|%4|%5" (OK, no icon)
// and records every box shown.
class MessageCapture {
 public:
  MessageCapture() {
    std::string xml = "<Messaggi>";
    for (int n : {95129, 95193, 95197, 95199, 95201, 95202}) {
      xml += "<Messaggio Id=\"" + std::to_string(n) + "\" Btns=\"0\">" + std::to_string(n) +
             "|%1|%2|%3|%4|%5</Messaggio>";
    }
    xml += "</Messaggi>";
    pugi::xml_document doc;
    doc.load_string(xml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata);
    auto table = std::make_unique<MessageTable>();
    for (const pugi::xpath_node& found : doc.select_nodes("//Messaggio")) {
      auto msg = std::make_shared<ClsMsg>();
      msg->ReadMessage(found.node());
      (*table)[std::to_string(msg->Id())] = msg;
    }
    SetMessageTable(std::move(table));
    platform::SetMessageBoxHandlerForTesting([this](const std::string& text, int) {
      ShownMessage m;
      m.whole = text;
      size_t start = 0;
      std::vector<std::string> parts;
      for (;;) {
        size_t bar = text.find('|', start);
        parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
      }
      m.number = std::atoi(parts[0].c_str());
      m.texts.assign(parts.begin() + 1, parts.end());
      m.texts.resize(5);
      shown.push_back(m);
      return platform::kIdOk;
    });
  }
  ~MessageCapture() {
    platform::SetMessageBoxHandlerForTesting({});
    SetMessageTable(nullptr);
  }
  std::vector<int> Numbers() const {
    std::vector<int> n;
    for (const auto& m : shown) n.push_back(m.number);
    return n;
  }

  std::vector<ShownMessage> shown;
};

// The fixture of the database-access tests: the programs 26, 30, 37 and 46
// live on D:\MERA-STD\..., no configuration file, a fresh configuration cache.
class AdoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearProgramObjectsForTesting();
    for (int program : {26, 30, 37, 46}) {
      ProgramObject p;
      p.name = "Programma " + std::to_string(program);
      p.ArchiveDrive = "D:";
      p.CompletePath = "\\MERA-STD\\PRG" + std::to_string(program);
      SetProgramObjectForTesting(program, 0, p);
    }
    platform::DeleteFile(kConfigPath);
    ResetServerConfigForTesting();
    DropRunAccessoAdo();
  }
  void TearDown() override {
    DropRunAccessoAdo();
    ResetServerConfigForTesting();
    platform::DeleteFile(kConfigPath);
  }
  // Writes ServerConfig.ini (lines joined with CR LF) and forgets the text read.
  static void WriteConfig(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    platform::MakeDirs("D:\\MERA-STD");
    ASSERT_TRUE(platform::WriteFileAtomic(kConfigPath, text));
    ResetServerConfigForTesting();
  }

  MessageCapture messages_;
};

// A server configuration ([Instance] Name=0) for one of the test servers, with
// the studio code and the password in their stored (encoded) form.
inline std::vector<std::string> ServerConfigFor(const testing_db::ServerParams& p, const std::string& studio) {
  return {"[Instance]", "Name=0", "[0]", std::string("TipoSql=") + (p.name == "PostgreSQL" ? "POSTGRESQL" : "MYSQL"),
          "MachineName=" + p.host + ";PORT=" + p.port, "SqlUser=" + p.user,
          "SqlPwd=" + platform::EncodeStoredValue(p.password),
          "CodiceStudio=" + platform::EncodeStoredValue(studio)};
}

// Creates (and drops) the studio database "QXSTUDIO-<studio>" on a server.
class StudioDatabase {
 public:
  StudioDatabase(const testing_db::ServerParams& p, const std::string& studio) : p_(p) {
    name_ = "QXSTUDIO-" + studio;
    Admin(p_.name == "PostgreSQL" ? "DROP DATABASE IF EXISTS \"" + name_ + "\" WITH (FORCE)"
                                  : "DROP DATABASE IF EXISTS `" + name_ + "`");
    ok_ = Admin(p_.name == "PostgreSQL" ? "CREATE DATABASE \"" + name_ + "\" ENCODING 'UTF8'"
                                        : "CREATE DATABASE `" + name_ + "` CHARACTER SET utf8mb4");
  }
  ~StudioDatabase() {
    Admin(p_.name == "PostgreSQL" ? "DROP DATABASE IF EXISTS \"" + name_ + "\" WITH (FORCE)"
                                  : "DROP DATABASE IF EXISTS `" + name_ + "`");
  }
  bool ok() const { return ok_; }
  const std::string& name() const { return name_; }
  // Runs a statement on the studio database itself.
  bool Run(const std::string& sql, platform::db::Recordset* out = nullptr) {
    platform::db::Connection c;
    c.SetConnectionString(testing_db::OdbcString(p_, name_));
    platform::db::Recordset rs;
    bool ok = c.Open().ok && c.Execute(sql, {}, rs).ok;
    if (out) *out = rs;
    return ok;
  }

 private:
  bool Admin(const std::string& sql) {
    platform::db::Connection c;
    c.SetConnectionString(testing_db::OdbcString(p_, p_.db));
    platform::db::Recordset rs;
    return c.Open().ok && c.Execute(sql, {}, rs).ok;
  }
  testing_db::ServerParams p_;
  std::string name_;
  bool ok_ = false;
};

}  // namespace qorvan::testing_sql
