// Test support shared by the record and dictionary tests: a temporary system
// root with its drives, the run folders, a recorder of message boxes and of
// the end-of-application hook, and builders of small dictionary files (FIL_,
// IND_, TAB_, CMB_ XML, VET_/ILI_ bytes) written into the program folder.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "framework/archive/framework_reset.h"
#include "framework/archive/keyed_operations.h"
#include "framework/dictionary/descriptors.h"
#include "framework/dictionary/field_vectors.h"
#include "framework/records/area_registry.h"
#include "framework/records/area_operations.h"
#include "framework/util/numbered_messages.h"
#include "framework/util/run_folders.h"
#include "platform/coding.h"
#include "platform/fs.h"
#include "platform/msgbox.h"
#include "platform/sysroot.h"
#include "framework/users/user_management.h"
#include "framework/util/framework_hooks.h"

namespace qorvan::testing {

struct Box {
  std::string text;
  int style;
};

// One test's world: fresh process-wide state, a temporary system root mapping
// C: and D:, the program folder "\QORVAN\2023\CU-2023", and every message box
// and end-of-run request recorded instead of shown.
class TestRun {
 public:
  TestRun() {
    char tmpl[] = "/tmp/qv-rec-XXXXXX";
    root_ = mkdtemp(tmpl);
    setenv("QORVAN_SYSROOT", root_.c_str(), 1);
    std::filesystem::create_directories(root_ + "/c");
    std::filesystem::create_directories(root_ + "/d");
    WriteHost(root_ + "/drives.ini", "[Drives]\nC=" + root_ + "/c\nD=" + root_ + "/d\n");
    platform::SetMessageBoxHandlerForTesting([this](const std::string& text, int style) {
      boxes.push_back({text, style});
      return platform::kIdOk;
    });
    ResetState();
  }
  ~TestRun() {
    ResetFrameworkForTesting();
    platform::SetMessageBoxHandlerForTesting(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;

  // Fresh process-wide state with this run's settings in place: the run
  // folders, the end of the run recorded, and the options' debug switch as
  // user management installs it at start.
  void ResetState() {
    ResetFrameworkForTesting();
    SetRunFolders("QORVAN");
    Hooks().end_application = [this] { ++end_calls; };
    Hooks().debug_messages_enabled = DebugMessagesEnabled;
  }

  const std::string& root() const { return root_; }
  // The dictionary folder as LoadDictionary builds it for drive "D:".
  static std::string Folder() { return "D:" + ProgramFolder() + "\\"; }
  void Write(const std::string& name, const std::string& content) const {
    platform::MakeDirs(Folder());
    platform::WriteFileAtomic(Folder() + name, content);
  }
  // Installs a message table whose texts show their placeholders: message n
  // reads "<n>|%1|%2|%3|%4|%5" with the default style.
  void WriteMessages() const { Write("MESSAGGI.XML", MessagesXml()); }
  static std::string MessagesXml() {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Messaggi>\n";
    for (int n : {90004, 90028, 90042, 90043, 90055, 90067, 90072, 90073})
      x += "  <Messaggio Id=\"" + std::to_string(n) + "\" Btns=\"0\">" + std::to_string(n) + "|%1|%2|%3|%4|%5</Messaggio>\n";
    return x + "</Messaggi>\n";
  }
  // Loads MESSAGGI.XML straight into the message table (no dictionary).
  void LoadMessageTable() const {
    WriteMessages();
    LoadMessages(Folder() + "MESSAGGI.XML");
  }

  // Texts of the boxes shown so far, then forgets them.
  std::vector<std::string> TakeTexts() {
    std::vector<std::string> out;
    for (auto& b : boxes) out.push_back(b.text);
    boxes.clear();
    return out;
  }

  std::vector<Box> boxes;
  int end_calls = 0;

 private:
  static void WriteHost(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  std::string root_;
};

// Builder of one procedure code's FIL_, IND_, TAB_ and CMB_ files.
class DictionaryFiles {
 public:
  using Segment = std::pair<int, int>;  // pos, len
  using Key = std::vector<Segment>;

  // A file with keys 01.. (each a list of segments 01..).
  DictionaryFiles& File(const std::string& id, const std::string& name, int reclen, const std::vector<Key>& keys,
                        const std::string& path = "ARC", const std::string& extra = "") {
    fil_ += "  <FILE ID=\"" + id + "\" DB=\"0\" NAME=\"" + name + "\" COMP=\"n\" VAR=\"N\" KEY=\"" +
            std::to_string(keys.size()) + "\" PAGE=\"4096\" RECLEN=\"" + std::to_string(reclen) + "\" FIXLEN=\"" +
            std::to_string(reclen) + "\" PATH=\"" + path + "\" OPEN=\"0\" ACTV=\"65\" MINV=\"32\" " +
            (extra.empty() ? std::string("CHKV=\"N\"") : extra) + " YEAR_DB=\"2023\" PREFIX_TAB=\"CU\"/>\n";
    ind_ += "  <FILE ID=\"" + id + "\">\n";
    for (size_t k = 0; k < keys.size(); ++k) {
      ind_ += "    <KEY ID=\"" + Two(static_cast<int>(k + 1)) + "\">\n";
      for (size_t s = 0; s < keys[k].size(); ++s)
        ind_ += "      <SEG ID=\"" + Two(static_cast<int>(s + 1)) + "\" POS=\"" + std::to_string(keys[k][s].first) +
                "\" LEN=\"" + std::to_string(keys[k][s].second) + "\" ATTR=\"0\" TYPE=\"0\"/>\n";
      ind_ += "    </KEY>\n";
    }
    ind_ += "  </FILE>\n";
    return *this;
  }
  DictionaryFiles& Table(int id, int file, int parent, int len, const std::string& def = "0",
                         const std::string& txt = "N", const std::string& skip = "N", const char* racc = nullptr) {
    tab_ += "  <TAB ID=\"" + std::to_string(id) + "\" FILE=\"" + std::to_string(file) + "\" DB=\"0\" PADRE=\"" +
            std::to_string(parent) + "\" LEN=\"" + std::to_string(len) + "\" DEF=\"" + def +
            "\" MAXMOV=\"0\" TXT=\"" + txt + "\" T_MEMO=\"0\" SKIPCMBVALUE=\"" + skip + "\"" +
            (racc ? std::string(" ID_RACC=\"") + racc + "\"" : std::string()) + "/>\n";
    return *this;
  }
  DictionaryFiles& Combo(const std::string& ilin, const std::string& ip, int type, const std::string& disable,
                         const std::string& values) {
    cmb_ += "  <Combo Ilin=\"" + ilin + "\" Ip=\"" + ip + "\" FieldName=\"CAMPO" + ip +
            "\" DescrField=\"Campo " + ip + "\" DescrTable=\"Tabella " + ilin + "\" FieldType=\"" +
            std::to_string(type) + "\" DisableCheck=\"" + disable + "\" Values=\"" + values + "\"/>\n";
    return *this;
  }
  void WriteTo(const TestRun& run, const std::string& code, bool with_combos = true) const {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    run.Write("FIL_" + code + ".XML", head + "<DIZIONARIO>\n <FILES>\n" + fil_ + " </FILES>\n</DIZIONARIO>\n");
    run.Write("IND_" + code + ".XML", head + "<INDICI>\n" + ind_ + "</INDICI>\n");
    run.Write("TAB_" + code + ".XML", head + "<TABELLE>\n" + tab_ + "</TABELLE>\n");
    if (with_combos) run.Write("CMB_" + code + ".XML", head + "<COMBOS>\n" + cmb_ + "</COMBOS>\n");
  }

  static std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

 private:
  std::string fil_, ind_, tab_, cmb_;
};

// One 8-byte field descriptor of a VET_ file.
inline std::string FieldBytes(int number, int type, int length, int decimals, int position) {
  std::string d(8, '\0');
  platform::StoreI16(d.data() + 1, static_cast<int16_t>(number));
  d[3] = static_cast<char>(type);
  d[4] = static_cast<char>(length);
  d[5] = static_cast<char>(decimals);
  platform::StoreI16(d.data() + 6, static_cast<int16_t>(position));
  return d;
}

// An ILI_ file: (first, count) for tables 1..999.
inline std::string IndexBytes(const std::vector<std::pair<int, std::pair<int, int>>>& tables) {
  std::string b(999 * 8, '\0');
  for (const auto& [t, fc] : tables) {
    platform::StoreI32(b.data() + (t - 1) * 8, fc.first);
    platform::StoreI32(b.data() + (t - 1) * 8 + 4, fc.second);
  }
  return b;
}

}  // namespace qorvan::testing
