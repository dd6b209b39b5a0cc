// Numbered messages and the end of the run (see the header).
#include "framework/util/numbered_messages.h"

#include <cstdlib>

#include <pugixml.hpp>

#include "framework/util/framework_hooks.h"
#include "platform/fs.h"
#include "platform/msgbox.h"

namespace qorvan {
namespace {

// The message table of the process (null: none loaded).
std::unique_ptr<MessageTable>& Table() {
  static std::unique_ptr<MessageTable> table;
  return table;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(what, pos)) != std::string::npos) {
    text.replace(pos, what.size(), with);
    pos += with.size();
  }
}

// The three notices of the message display: OK button, no icon.
int Notice(const std::string& text) {
  platform::ShowMessageBox(text, platform::kMbOk);
  return 0;
}

}  // namespace

void SetMessageTable(std::unique_ptr<MessageTable> table) { Table() = std::move(table); }
const MessageTable* GetMessageTable() { return Table().get(); }

void ShowIndexError(const std::string& array_name, int index) {
  ShowMessage(90042, array_name, std::to_string(index));
}

int ShowMessage(int number, const std::string& t1, const std::string& t2, const std::string& t3,
                const std::string& t4, const std::string& t5, int buttons) {
  const MessageTable* table = Table().get();
  if (!table || table->empty()) return Notice("File Messaggi non aperto");
  const std::string key = std::to_string(number);
  auto it = table->find(key);
  if (it == table->end()) return Notice("Id " + key + " del messaggio non trovato");
  if (!it->second)
    return Notice("Si sono verificati dei problemi nella lettura del messaggio numero " + key);
  const ClsMsg& msg = *it->second;

  if (buttons > 0 && msg.Buttons() != -2) {
    // A style may be chosen only for messages that leave it to the caller.
    auto alt = table->find("90067");
    if (alt == table->end() || !alt->second) return Notice("Id " + key + " del messaggio non trovato");
    platform::Beep();
    int style = alt->second->Buttons() < 0 ? 0 : alt->second->Buttons();
    platform::ShowMessageBox(alt->second->Msg(), style);
    if (style == 16) RunEndApplicationHook();
    return 0;
  }
  int style = buttons > 0 ? buttons : msg.Buttons();
  if (style < 0) style = 0;

  std::string text = msg.Msg();
  const std::string* args[] = {&t1, &t2, &t3, &t4, &t5};
  for (int i = 0; i < 5; ++i) ReplaceAll(text, "%" + std::to_string(i + 1), *args[i]);

  platform::Beep();
  int answer = platform::ShowMessageBox(text, style);
  if (style == 16) RunEndApplicationHook();
  return answer;
}

void RunEndApplicationHook() {
  if (Hooks().end_application) {
    Hooks().end_application();
    return;
  }
  std::exit(kExitEndApplication);
}

void LoadMessages(const std::string& path) {
  auto table = std::make_unique<MessageTable>();
  SetMessageTable(std::move(table));
  std::string text;
  if (!platform::PathExists(path) || !platform::ReadWholeFile(path, text)) {
    ShowMessage(90028, path);
    return;
  }
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata)) {
    // A damaged file must not pass unnoticed: the table stays empty, so this
    // shows the notice that the message file is not open.
    ShowMessage(90028, path);
    return;
  }
  auto fresh = std::make_unique<MessageTable>();
  for (const auto& x : doc.select_nodes("//Messaggio")) {
    auto msg = std::make_shared<ClsMsg>();
    msg->ReadMessage(x.node());
    // A keyed collection refuses a second item under the same key: the first
    // element of a number is the one kept.
    fresh->emplace(std::to_string(msg->Id()), msg);
  }
  SetMessageTable(std::move(fresh));
}

}  // namespace qorvan
