// ClsMsg: one numbered message of MESSAGGI.XML (number, message-box style,
// text with the placeholders %1 to %5).
#pragma once
#include <cstdint>
#include <string>

namespace pugi {
class xml_node;
}

namespace qorvan {

class ClsMsg {
 public:
  int32_t Id() const { return id_; }
  int32_t Buttons() const { return buttons_; }
  const std::string& Msg() const { return msg_; }

  // Fills the three members from one `Messaggio` element: attributes `Id` and
  // `Btns` by their leading number (0 when they do not begin with one), the
  // element's text (white space kept) converted to Windows-1252.
  void ReadMessage(const pugi::xml_node& element);

 private:
  int32_t id_ = 0;
  int32_t buttons_ = 0;
  std::string msg_;
};

}  // namespace qorvan
