// Lib_GESBUF (number formats): the value mask through which decimal numbers
// are compared and packed, the rounding of packed numbers to their decimals,
// the folding of the raw field type codes of the vector tables, and the
// plain texts of numbers that keys and descriptors are built from.  Below the
// dictionary and the record areas, which both use them.
#pragma once
#include <cstdint>
#include <string>

namespace qorvan {

// The value mask "###############0.0#######": `v` rounded to at most 8
// decimals (half away from zero on its 15-digit decimal text) and read back.
// FormatValue(1.123456789) = 1.12345679.  Infinities and NaN pass unchanged.
double FormatValue(double v);

// The rounding of packed numbers to `decimals`: when `v` has a fractional part,
// decimals <= 0 truncates toward zero; otherwise v is truncated to
// decimals - 1 decimals after adding a tenth of the last kept unit
// (12.348 with 3 gives 12.34; 0.29f with 3 gives 0.29).  The result always
// passes through FormatValue.
double RoundToDecimals(double v, int decimals);

// Folds a raw field type code: below 50 unchanged; 51-99 minus 50; 101-199
// minus 100; above 200 minus 200; 50, 100 and 200 give 0.
int16_t NormFieldType(int16_t raw_type);

// `n` written with at least `width` digits, zeros in front ("000" masks:
// 7 with 5 gives "00007", -5 with 3 gives "-005"); more digits are all kept.
std::string FormatDigits(int64_t n, int width);

// Plain decimal text of a number, "." as separator: at most `significant`
// significant digits, no trailing zeros, a zero before the point
// (0.5 -> "0.5", -3 -> "-3", 12 -> "12").  Exponent form only for magnitudes
// beyond the digits.
std::string NumberText(double v, int significant = 15);

}  // namespace qorvan
