// The "leading number" of a text, as the system reads numbers out of texts:
// blanks skipped, an optional sign, digits with an optional decimal part;
// 0 when the text does not begin with a number.
#pragma once
#include <cstdint>
#include <string_view>

namespace qorvan::platform {

double LeadingNumber(std::string_view text);
// Rounded half to even and clamped into the range of the result type.
int16_t LeadingInt16(std::string_view text);
int32_t LeadingInt32(std::string_view text);
// Round half to even ("banker's rounding"), the conversion of numbers to integers.
double RoundHalfEven(double v);

}  // namespace qorvan::platform
