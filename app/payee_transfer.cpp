// Payee transfer: the PERC-ANA fields at their offsets of table 004, in the
// order the payee record is filled.
#include "app/payee_transfer.h"

#include <string>

#include "app/import_driver.h"
#include "app/table_numbers.h"
#include "framework/archive/keyed_operations.h"
#include "framework/archive/table_writes.h"
#include "framework/records/record_area.h"
#include "framework/records/area_operations.h"
#include "framework/records/key_formation.h"
#include "framework/archive/buffer_loading.h"
#include "framework/util/leading_number.h"

namespace qorvan {
namespace {


// Every field of this file comes from the PERC-ANA input area.
std::string In(int16_t offset, int16_t length) { return InputText(kPercAnaLayout, offset, length); }

// A group is present only when its flag, after NormalizeFlagX, is "X"; each flag sits just before
// its group's first input field (316 before 318, 456 before 458, 526 before 528, 538 before 540).
bool GroupFlagged(int16_t flag_offset) { return NormalizeFlagX(In(flag_offset, 1)) == "X"; }

void WriteIdentification() {
  const std::string name = In(90, 41);
  const std::string given = In(172, 18);
  const std::string tax_code = In(6, 16);
  const std::string suffix = In(38, 1);
  int16_t subject_type = LeadingInt16(In(86, 1));
  // The name is stored twice: combined for display at 34 and as its parts at 252 and 334, which
  // WriteRowPayee reads back.
  PutText(kPayeeTable, 34, 40, PayeeDisplayName(subject_type, name, given));
  PutText(kPayeeTable, 114, 17, AreaTaxpayerKey(kPercAnaLayout));
  PutText(kPayeeTable, 370, 16, LeftAlignedKeyPart(tax_code, 16));
  PutText(kPayeeTable, 402, 1, suffix);
  // The subject type both chooses the display name's form above and is stored as a combo at 248.
  if (ClsRs* payee = GetArea(kPayeeTable)) payee->LetCampoComboInteger(13, 248, subject_type);
  PutText(kPayeeTable, 246, 1, NormalizeFlagX(In(88, 1)));
  PutText(kPayeeTable, 252, 41, name);
  PutText(kPayeeTable, 334, 18, given);
  PutDigits(kPayeeTable, 404, 11, In(208, 11));
  PutDigits(kPayeeTable, 426, 8, In(230, 8));
  if (ClsRs* payee = GetArea(kPayeeTable)) {
    std::string sex = In(246, 1);
    payee->LetCampoComboString(20, 442, 1, false, sex);
  }
  PutText(kPayeeTable, 444, 4, In(248, 4));
  PutText(kPayeeTable, 452, 28, In(256, 28));
  PutText(kPayeeTable, 508, 2, In(312, 2));
}

void WriteGroupR() {
  PutText(kPayeeTable, 512, 4, In(318, 4));
  PutText(kPayeeTable, 520, 28, In(326, 28));
  PutText(kPayeeTable, 576, 2, In(382, 2));
  PutText(kPayeeTable, 580, 30, In(386, 30));
  PutDigits(kPayeeTable, 640, 5, In(446, 5));
}

void WriteAlternateIdentifier() {
  PutText(kPayeeTable, 718, 22, In(40, 22));
  PutText(kPayeeTable, 762, 1, In(84, 1));
}

void WriteGroupF() {
  PutText(kPayeeTable, 650, 1, NormalizeFlagX(In(458, 1)));
  PutText(kPayeeTable, 658, 30, In(460, 30));
  PutDigits(kPayeeTable, 652, 3, PadNumericCode(In(520, 3), 3));
}

void WriteGroupG() {
  if (ClsRs* payee = GetArea(kPayeeTable)) payee->LetCampoDouble(940, 3, false, LeadingNumber(In(528, 5)));
}

void WriteGroupH() {
  PutDigits(kPayeeTable, 1036, 2, PadNumericCode(In(540, 2), 2));
  PutDigits(kPayeeTable, 1040, 3, PadNumericCode(In(544, 3), 3));
  PutText(kPayeeTable, 1046, 2, In(550, 2));
  PutText(kPayeeTable, 1050, 4, In(554, 4));
}

}  // namespace

int16_t InsertPayee() {
  ClearArea(kPayeeTable);
  SetCurrentTable(kPayeeTable);
  int not_found = 0;
  // The read by key 1 prepares the area's key; its not_found result is not checked.
  ReadAreaByKey(1, not_found);
  DeclareFormTables({"004"});

  // A new payee gets every group unconditionally, unlike UpdatePayee.
  WriteIdentification();
  WriteGroupR();
  WriteAlternateIdentifier();
  WriteGroupF();
  WriteGroupG();
  WriteGroupH();
  // Read through InputTextKeepCase rather than In.
  PutText(kPayeeTable, 1058, 50, InputTextKeepCase(kPercAnaLayout, 562, 50));

  const int16_t status = SaveTables();
  // Area 004 is cleared whatever the save returned.
  ClearArea(kPayeeTable);
  return status;
}

int16_t UpdatePayee() {
  // Area 004 must already hold the payee found for the record; LoadFormBuffers prepares it for the
  // update.
  DeclareFormTables({"004"});
  int16_t status = LoadFormBuffers();
  if (status == 0) {
    // The identification and name of a known payee are never touched: only
    // the groups the input flags as present.
    if (GroupFlagged(526)) WriteGroupG();
    // The alternate identifier is never rewritten for a known payee; only the R, F, G and H groups
    // can change.
    if (GroupFlagged(316)) WriteGroupR();
    if (GroupFlagged(456)) WriteGroupF();
    if (GroupFlagged(538)) WriteGroupH();
    status = SaveTables();
  }
  ClearArea(kPayeeTable);
  return status;
}

}  // namespace qorvan
