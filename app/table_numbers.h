// QORVAN_ (table numbers): the CU tables the import writes and the layouts
// of its four input files, by their table numbers of the dictionary.
#pragma once
#include <cstdint>

namespace qorvan {

// Archive tables.
constexpr int16_t kDeclarationTable = 1;  // "001", the declaration cover
constexpr int16_t kPayeeTable = 4;        // "004", the payees
constexpr int16_t kSectionTable = 31;     // "031", the monthly sections
constexpr int16_t kRowTable = 37;         // "037", the payee rows of a section
constexpr int16_t kDeclarationStatusTable = 88;  // "088", the status record of a declaration
constexpr int16_t kMemoTable = 148;       // "148", the memo records

// Input layouts.
constexpr int16_t kCuAnaLayout = 801;
constexpr int16_t kPercAnaLayout = 802;
constexpr int16_t kCuMen1Layout = 803;
constexpr int16_t kCuMen2Layout = 804;

}  // namespace qorvan
