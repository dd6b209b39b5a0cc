/*
 * Builds the numbered-message table from an XML file. It installs an empty table first, so a
 * missing, unreadable or unparsable file leaves that empty table. Otherwise it reads every
 * Messaggio element into a ClsMsg keyed by its Id as text and installs the filled table in one
 * step.
 */
#include "framework/dictionary/lib_confind.h"

#include <pugixml.hpp>

#include "framework/util/lib_utiwin2.h"
#include "platform/fs.h"

namespace qorvan {

void LoadMessages(const std::string& path) {
  auto table = std::make_unique<MessageTable>();
  SetMessageTable(std::move(table));
  std::string text;
  if (!platform::PathExists(path) || !platform::ReadWholeFile(path, text)) {
    ShowMessage(90028, path);
    return;
  }
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata))
    return;
  auto fresh = std::make_unique<MessageTable>();
  for (const auto& x : doc.select_nodes("//Messaggio")) {
    auto msg = std::make_shared<ClsMsg>();
    msg->ReadMessage(x.node());
    (*fresh)[std::to_string(msg->Id())] = msg;
  }
  SetMessageTable(std::move(fresh));
}

}  // namespace qorvan
