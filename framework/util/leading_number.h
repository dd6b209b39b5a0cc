// The "leading number" of a text (platform/leading_number.h), under the names
// the framework and the application call it by.
#pragma once
#include "platform/leading_number.h"

namespace qorvan {

using platform::LeadingInt16;
using platform::LeadingInt32;
using platform::LeadingNumber;
using platform::RoundHalfEven;

}  // namespace qorvan
