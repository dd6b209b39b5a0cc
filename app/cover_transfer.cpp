// Declaration cover transfer: the CU-ANA fields at their offsets of table
// 001, the five address groups, the reference descriptions and the status
// stamp of table 088.
#include "app/cover_transfer.h"

#include <cstdio>
#include <string>

#include "app/import_driver.h"
#include "app/table_numbers.h"
#include "framework/archive/keyed_operations.h"
#include "framework/archive/table_writes.h"
#include "framework/records/record_area.h"
#include "framework/records/area_operations.h"
#include "framework/archive/buffer_loading.h"
#include "framework/sql/reference_lookups.h"
#include "framework/util/run_context.h"
#include "framework/util/leading_number.h"
#include "framework/dictionary/descriptors.h"
#include "platform/coding.h"
#include "platform/system.h"
#include "platform/text.h"

namespace qorvan {
namespace {


// Characters of another subject's tax code that its cover keeps.
constexpr size_t kOtherSubjectCodeLength = 11;

std::string In(int16_t offset, int16_t length) { return InputText(kCuAnaLayout, offset, length); }

// One address group: input offset -> cover offset of each part; -1 = the
// group has no such part.  Lengths are the same on both sides.
struct AddressGroup {
  int16_t flag_in, flag_out;
  int16_t two_in, two_out;                 // two-digit number, PadNumericCode to 2
  int16_t number_in, number_out, number_len;  // four-digit (B: eight-digit) number
  int16_t code_in, code_out;               // municipality code, 4
  int16_t town_in, town_out;               // municipality, 28
  int16_t postal_in, postal_out;           // postal code, 5
  int16_t province_in, province_out;       // 2
  int16_t street_in, street_out;           // 30
};

constexpr AddressGroup kGroupA{198, 392, 200, 402, 204, 394, 4, 212, 406, 220, 414, 276, 470, 286, 480, 290, 484};
constexpr AddressGroup kGroupB{770, 1052, -1, -1, 772, 1054, 8, 788, 1070, 796, 1078, 852, 1134, 862, 1144, 866, 1148};
constexpr AddressGroup kGroupC{1072, 1374, 1074, 1384, 1078, 1376, 4, 1086, 1388, 1094, 1396, 1150, 1452, 1160, 1462,
                               1164, 1466};
constexpr AddressGroup kGroupD{1224, 1526, 1226, 1536, 1230, 1528, 4, 1238, 1540, 1246, 1548, 1302, 1604, 1312, 1614,
                               1316, 1618};
// Group E keeps no flag in the cover.
constexpr AddressGroup kGroupE{1614, -1, -1, -1, -1, -1, 0, 1616, 2006, 1624, 2014, 1680, 2070, 1690, 2080, 1694, 2084};

void WriteGroup(const AddressGroup& g) {
  if (g.flag_out >= 0) PutText(kDeclarationTable, g.flag_out, 1, NormalizeFlagX(In(g.flag_in, 1)));
  if (g.two_out >= 0) PutDigits(kDeclarationTable, g.two_out, 2, PadNumericCode(In(g.two_in, 2), 2));
  if (g.number_out >= 0) PutDigits(kDeclarationTable, g.number_out, g.number_len, In(g.number_in, g.number_len));
  PutText(kDeclarationTable, g.code_out, 4, In(g.code_in, 4));
  PutText(kDeclarationTable, g.town_out, 28, In(g.town_in, 28));
  PutDigits(kDeclarationTable, g.postal_out, 5, In(g.postal_in, 5));
  PutText(kDeclarationTable, g.province_out, 2, In(g.province_in, 2));
  PutText(kDeclarationTable, g.street_out, 30, In(g.street_in, 30));
}

bool GroupFlagged(const AddressGroup& g) { return NormalizeFlagX(In(g.flag_in, 1)) == "X"; }

void PutComboText(int16_t field, int16_t offset, int16_t length, bool numeric, std::string value) {
  if (ClsRs* cover = GetArea(kDeclarationTable)) cover->LetCampoComboString(field, offset, length, numeric, value);
}

void PutComboInteger(int16_t field, int16_t offset, int16_t value) {
  if (ClsRs* cover = GetArea(kDeclarationTable)) cover->LetCampoComboInteger(field, offset, value);
}

void WriteNaturalPerson() {
  PutText(kDeclarationTable, 712, 16, LeftAlignedKeyPart(In(6, 16), 16));
  PutText(kDeclarationTable, 146, 1, In(38, 1));
  PutDigits(kDeclarationTable, 744, 11, In(462, 11));
  PutText(kDeclarationTable, 766, 60, In(484, 60));
  PutText(kDeclarationTable, 886, 20, In(604, 20));
  PutText(kDeclarationTable, 926, 20, In(644, 20));
  PutComboText(66, 966, 1, false, In(684, 1));
  PutDigits(kDeclarationTable, 968, 8, In(686, 8));
  PutText(kDeclarationTable, 984, 4, In(702, 4));
  PutText(kDeclarationTable, 992, 28, In(710, 28));
  PutText(kDeclarationTable, 1048, 2, In(766, 2));
  WriteGroup(kGroupB);
}

void WriteOtherSubject() {
  // The cover keeps 11 characters of another subject's tax code (the driver
  // refuses a longer one before it comes here).
  PutText(kDeclarationTable, 1208, kOtherSubjectCodeLength,
          LeftAlignedKeyPart(In(6, 16), 16).substr(0, kOtherSubjectCodeLength));
  PutText(kDeclarationTable, 1230, 1, In(38, 1));
  PutDigits(kDeclarationTable, 1232, 11, In(926, 11));
  PutText(kDeclarationTable, 1254, 60, In(948, 60));
  char nature[16];
  std::snprintf(nature, sizeof nature, "%2d", static_cast<int>(LeadingInt16(In(1068, 2))));
  PutComboText(99, 1680, 2, true, nature);
  WriteGroup(kGroupC);
  WriteGroup(kGroupD);
}

void WriteCoverFields() {
  PutComboInteger(10, 152, LeadingInt16(In(40, 1)));
  PutDigits(kDeclarationTable, 656, 14, In(42, 14));
  PutDigits(kDeclarationTable, 684, 14, In(70, 14));
  WriteGroup(kGroupA);
  PutText(kDeclarationTable, 544, 6, In(350, 6));
  PutText(kDeclarationTable, 556, 50, In(362, 50));
  // The subject's fields follow the type as the cover keeps it: a digit
  // outside the field's list is stored as the list's first value, and the
  // name and search key derived before the write follow the stored type, so
  // the other type's fields would leave the cover without its key.
  const ClsRs* stored = GetArea(kDeclarationTable);
  if (stored && stored->CampoComboInteger(10, 152) != 0)
    WriteOtherSubject();
  else
    WriteNaturalPerson();
  PutText(kDeclarationTable, 1942, 16, In(1376, 16));
  PutComboInteger(115, 2002, LeadingInt16(In(1408, 2)));
  PutText(kDeclarationTable, 1768, 24, In(1412, 24));
  PutText(kDeclarationTable, 1816, 20, In(1460, 20));
  PutDigits(kDeclarationTable, 1974, 14, In(1500, 14));
  PutComboText(108, 1856, 1, false, In(1544, 1));
  PutDigits(kDeclarationTable, 1858, 8, In(1528, 8));
  PutText(kDeclarationTable, 1874, 4, In(1546, 4));
  PutText(kDeclarationTable, 1882, 28, In(1554, 28));
  PutText(kDeclarationTable, 1938, 2, In(1610, 2));
  PutText(kDeclarationTable, 2144, 50, InputTextKeepCase(kCuAnaLayout, 1754, 50));
  WriteGroup(kGroupE);
  PutDigits(kDeclarationTable, 2792, 4, PadNumericCode(In(1854, 4), 4));
  // The office is looked up by the code as the cover now holds it.
  const ClsRs* cover = GetArea(kDeclarationTable);
  PutText(kDeclarationTable, 2800, 40, LookupInpsOfficeName(cover ? cover->CampoString(2792, 4) : ""));
  PutText(kDeclarationTable, 2880, 6, In(1862, 6));
  const std::string nation = In(1874, 3);
  PutDigits(kDeclarationTable, 2892, 3, PadNumericCode(nation, 3));
  PutText(kDeclarationTable, 2898, 40, LookupNationName(nation));
  PutText(kDeclarationTable, 3136, 50, InputTextKeepCase(kCuAnaLayout, 98, 50));
}

}  // namespace

bool CoverKeepsTaxCodeWhole() {
  const int16_t type =
      platform::CVI(CheckComboValue(kDeclarationTable, 10, 2, platform::MKI(LeadingInt16(In(40, 1)))));
  if (type == 0) return true;  // a natural person's cover keeps 16 characters
  return platform::TrimRight(LeftAlignedKeyPart(In(6, 16), 16), platform::kBlanks).size() <= kOtherSubjectCodeLength;
}

int16_t CreateCover() {
  DeclareFormTables({"001", "088"});
  int16_t status = LoadFormBuffers();
  SetCurrentTable(kDeclarationTable);
  if (status == 0) {
    WriteCoverFields();
    StampDeclaration();
    // The declaration table first: the cover is rewritten over the
    // placeholder, then the status record inserted.
    status = SaveTables();
  }
  ClearArea(kDeclarationTable);
  ClearArea(kDeclarationStatusTable);
  return status;
}

int16_t UpdateCover() {
  DeclareFormTables({"001"});
  int16_t status = LoadFormBuffers();
  if (status == 0) {
    for (const AddressGroup* g : {&kGroupB, &kGroupA, &kGroupC, &kGroupD, &kGroupE})
      if (GroupFlagged(*g)) WriteGroup(*g);
    status = SaveTables();
  }
  ClearArea(kDeclarationTable);
  return status;
}

void StampDeclaration() {
  const platform::DateTime now = platform::Now();
  char date[16], time[16];
  std::snprintf(date, sizeof date, "%02d%02d%04d", now.day, now.month, now.year);
  std::snprintf(time, sizeof time, "%02d%02d%02d", now.hour, now.minute, now.second);
  PutDigits(kDeclarationStatusTable, 38, 8, date);
  PutDigits(kDeclarationStatusTable, 54, 6, time);
  PutText(kDeclarationStatusTable, 66, 10, Alias());
}

}  // namespace qorvan
