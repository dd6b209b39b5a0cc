/*
 * Reads the field whose descriptor was loaded last from the current table's area and gives it back
 * as a number and a display text. It checks the field number against the area's field count and
 * the length, fetches the raw bytes with GetFieldData, then chooses by folded type: text types
 * keep the text as it is, and numeric types unpack the bytes, round non-integer singles and
 * doubles, and rebuild the text.
 */
#include "framework/records/buffer_services.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "framework/dictionary/field_vectors.h"
#include "framework/records/record_area.h"
#include "framework/records/area_operations.h"
#include "framework/util/run_context.h"
#include "framework/util/numbered_messages.h"
#include "platform/coding.h"

namespace qorvan {

void GetFieldValue(double& number, std::string& text) {
  const int16_t t = GetCurrentTable();
  const FieldDescriptor& fd = CurrentFieldDescriptor();
  ClsRs* area = GetArea(t);
  if (!area || fd.number > area->Numcampi()) {
    ShowMessage(90004, std::to_string(t));
    number = 0;
    text.clear();
    return;
  }
  if (fd.length == 0) {
    number = 0;
    text.clear();
    return;
  }
  text = GetFieldData(t, fd.number, fd.length);
  switch (NormFieldType(fd.type)) {
    // Text types return the raw field text, and number keeps its earlier value.
    case 1: case 2: case 4: case 10: case 11: case 12:
      return;
    case 6: number = platform::CVI(text); break;
    case 9: number = platform::CVL(text); break;
    case 28: number = platform::CVD(text); break;
    case 7:
    case 8: {
      number = NormFieldType(fd.type) == 7 ? static_cast<double>(platform::CVS(text)) : platform::CVD(text);
      // Only a fractional value is rounded, to the field's decimals, and passed through
      // FormatValue; whole values stay as read.
      if (number != std::trunc(number)) number = FormatValue(RoundToDecimals(number, fd.decimals));
      break;
    }
    default:
      ShowMessage(90055);
      return;
  }
  // A zero value gives "" instead of "0".
  text = number == 0 ? std::string() : NumberText(number);
}

}  // namespace qorvan
