// Payee transfer: the PERC-ANA fields at their offsets of table 004, in the
// order the payee record is filled.
#include "app/payee_transfer.h"

#include <string>

#include "app/import_driver.h"
#include "framework/archive/keyed_operations.h"
#include "framework/archive/table_writes.h"
#include "framework/records/record_area.h"
#include "framework/records/area_operations.h"
#include "framework/records/key_formation.h"
#include "framework/archive/buffer_loading.h"
#include "framework/util/leading_number.h"

namespace qorvan {
namespace {

constexpr int16_t kPayee = 4;
constexpr int16_t kLayout = 802;

std::string In(int16_t offset, int16_t length) { return InputText(kLayout, offset, length); }

bool GroupFlagged(int16_t flag_offset) { return NormalizeFlagX(In(flag_offset, 1)) == "X"; }

void WriteIdentification() {
  const std::string name = In(90, 41);
  const std::string given = In(172, 18);
  const std::string tax_code = In(6, 16);
  const std::string suffix = In(38, 1);
  int16_t subject_type = LeadingInt16(In(86, 1));
  PutText(kPayee, 34, 40, PayeeDisplayName(subject_type, name, given));
  PutText(kPayee, 114, 17, AreaTaxpayerKey(kLayout));
  PutText(kPayee, 370, 16, LeftAlignedKeyPart(tax_code, 16));
  PutText(kPayee, 402, 1, suffix);
  if (ClsRs* payee = GetArea(kPayee)) payee->LetCampoComboInteger(13, 248, subject_type);
  PutText(kPayee, 246, 1, NormalizeFlagX(In(88, 1)));
  PutText(kPayee, 252, 41, name);
  PutText(kPayee, 334, 18, given);
  PutDigits(kPayee, 404, 11, In(208, 11));
  PutDigits(kPayee, 426, 8, In(230, 8));
  if (ClsRs* payee = GetArea(kPayee)) {
    std::string sex = In(246, 1);
    payee->LetCampoComboString(20, 442, 1, false, sex);
  }
  PutText(kPayee, 444, 4, In(248, 4));
  PutText(kPayee, 452, 28, In(256, 28));
  PutText(kPayee, 508, 2, In(312, 2));
}

void WriteGroupR() {
  PutText(kPayee, 512, 4, In(318, 4));
  PutText(kPayee, 520, 28, In(326, 28));
  PutText(kPayee, 576, 2, In(382, 2));
  PutText(kPayee, 580, 30, In(386, 30));
  PutDigits(kPayee, 640, 5, In(446, 5));
}

void WriteAlternateIdentifier() {
  PutText(kPayee, 718, 22, In(40, 22));
  PutText(kPayee, 762, 1, In(84, 1));
}

void WriteGroupF() {
  PutText(kPayee, 650, 1, NormalizeFlagX(In(458, 1)));
  PutText(kPayee, 658, 30, In(460, 30));
  PutDigits(kPayee, 652, 3, PadNumericCode(In(520, 3), 3));
}

void WriteGroupG() {
  if (ClsRs* payee = GetArea(kPayee)) payee->LetCampoDouble(940, 3, false, LeadingNumber(In(528, 5)));
}

void WriteGroupH() {
  PutDigits(kPayee, 1036, 2, PadNumericCode(In(540, 2), 2));
  PutDigits(kPayee, 1040, 3, PadNumericCode(In(544, 3), 3));
  PutText(kPayee, 1046, 2, In(550, 2));
  PutText(kPayee, 1050, 4, In(554, 4));
}

}  // namespace

int16_t InsertPayee() {
  ClearArea(kPayee);
  SetCurrentTable(kPayee);
  int not_found = 0;
  ReadAreaByKey(1, not_found);
  DeclareFormTables({"004"});

  WriteIdentification();
  WriteGroupR();
  WriteAlternateIdentifier();
  WriteGroupF();
  WriteGroupG();
  WriteGroupH();
  PutText(kPayee, 1058, 50, InputTextKeepCase(kLayout, 562, 50));

  const int16_t status = SaveTables();
  ClearArea(kPayee);
  return status;
}

int16_t UpdatePayee() {
  DeclareFormTables({"004"});
  int16_t status = LoadFormBuffers();
  if (status == 0) {
    // The identification and name of a known payee are never touched: only
    // the groups the input flags as present.
    if (GroupFlagged(526)) WriteGroupG();
    if (GroupFlagged(316)) WriteGroupR();
    if (GroupFlagged(456)) WriteGroupF();
    if (GroupFlagged(538)) WriteGroupH();
    status = SaveTables();
  }
  ClearArea(kPayee);
  return status;
}

}  // namespace qorvan
