/*
 * Fills a ClsMsg from one XML element: numbers are read by their leading digits, and the text is
 * converted from UTF-8 to Windows-1252.
 */
#include "framework/util/numbered_message.h"

#include <pugixml.hpp>

#include "framework/util/leading_number.h"
#include "platform/cp1252.h"

namespace qorvan {

void ClsMsg::ReadMessage(const pugi::xml_node& element) {
  id_ = LeadingInt32(element.attribute("Id").value());
  buttons_ = LeadingInt32(element.attribute("Btns").value());
  msg_ = platform::Utf8ToCp1252(element.text().get());
}

}  // namespace qorvan
