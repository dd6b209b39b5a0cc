// Monthly sections transfer: section and row fields at their offsets of
// tables 031 and 037, the search of an earlier section and of the row's payee.
#include "app/monthly_transfer.h"

#include "app/key_hook.h"
#include "app/import_driver.h"
#include "app/table_numbers.h"
#include "framework/archive/keyed_operations.h"
#include "framework/archive/table_writes.h"
#include "framework/records/form_state.h"
#include "framework/records/record_area.h"
#include "framework/records/area_operations.h"
#include "framework/records/key_formation.h"
#include "framework/archive/buffer_loading.h"
#include "framework/sql/reference_lookups.h"
#include "framework/util/leading_number.h"
#include "framework/util/work_files.h"
#include "framework/archive/next_counter.h"

namespace qorvan {
namespace {

// Custom part of key 1 of the sections: the table number and the file's "000".
constexpr const char* kSectionCustom = "031000";
// Value of the origin fields: data imported from accounting or payroll.
constexpr int16_t kImportedOrigin = 2;

// Writes a combo integer into the table's area; when GetArea finds no area for the table the value
// is dropped without notice.
void PutComboInteger(int16_t table, int16_t field, int16_t offset, int16_t value) {
  if (ClsRs* area = GetArea(table)) area->LetCampoComboInteger(field, offset, value);
}

// Writes a number into the table's area at the given offset; like PutComboInteger, it does nothing
// when the table has no area.
void PutDouble(int16_t table, int16_t offset, double value) {
  if (ClsRs* area = GetArea(table)) area->LetCampoDouble(offset, 3, false, value);
}

// Transfer marks of the status record after monthly data were written.
void MarkStatusRecord() {
  // Only the status area's two one-character fields at 586 and 610 are set to "X" here; reaching
  // the archive is left to the status record's later write, which the answered-later inserts below
  // rely on.
  PutText(kDeclarationStatusTable, 586, 1, "X");
  PutText(kDeclarationStatusTable, 610, 1, "X");
}

// Saves the form's table when the area changed; marks the status record after
// a successful write.
int16_t SaveIfChanged(int16_t table) {
  // An unchanged area returns 0 with no write, so the status record is marked only when something
  // was written.
  if (!IsAreaUpd(table)) return 0;
  // The callers declare the form's single table with DeclareFormTables before this, and a nonzero
  // status is returned as it is, without the marks.
  const int16_t status = SaveTables();
  if (status == 0) MarkStatusRecord();
  return status;
}

// The section of a CU-MEN2 period that has none yet: only the origin, the
// period and the flag.  `key` receives its key 1.
int16_t CreateSectionForRow(const std::string& declaration_code, const std::string& period,
                            const std::string& flag, std::string& key) {
  // ReadAreaByKey below takes no table, so the section must be the current table first.
  SetCurrentTable(kSectionTable);
  // Clearing first keeps fields of an earlier section out of the new one.
  ClearArea(kSectionTable);
  SetKeyPadre(kSectionTable, declaration_code);
  SetKeyCustom(kSectionTable, kSectionCustom);
  // Takes the next counter under the stem of the declaration code and "031000"; on failure the
  // steps inside the if are skipped and the area is still cleared.
  int16_t status = SetNextProgressive(kSectionTable);
  if (status == 0) {
    int not_found = 0;
    // The read positions the area on the new key 1; not_found is not looked at, and GetAreaKey
    // then gives the key that becomes the row's KeyPadre.
    ReadAreaByKey(1, not_found);
    key = GetAreaKey(1);
    PutComboInteger(kSectionTable, 8, 52, kImportedOrigin);
    PutDigits(kSectionTable, 86, 6, period);
    PutText(kSectionTable, 60, 1, NormalizeFlagX(flag));
    status = WriteRecord();
  }
  // Runs on both paths, so area 031 is left empty whatever the status.
  ClearArea(kSectionTable);
  return status;
}

void WriteRowPayee() {
  // With no payee area, the row keeps the payee fields it was loaded with.
  const ClsRs* payee = GetArea(kPayeeTable);
  if (!payee) return;
  PutDigits(kRowTable, 140, 5, payee->CampoString(24, 5));
  const int subject_type = payee->CampoComboInteger(13, 248);
  // Subject type, name and given name are read at 248, 252 and 334, the offsets where InsertPayee
  // writes them, so the row shows the name the way the payee record builds it.
  PutText(kRowTable, 60, 40, PayeeDisplayName(subject_type, payee->CampoString(252, 41), payee->CampoString(334, 18)));
}

void WriteRowFields(const std::string& period) {
  auto in = [](int16_t offset, int16_t length) { return InputText(kCuMen2Layout, offset, length); };
  // The row's origin is a plain integer at 150, while the section's origin is a combo field.
  if (ClsRs* row = GetArea(kRowTable)) row->LetCampoInteger(150, kImportedOrigin);
  PutDigits(kRowTable, 154, 6, period);
  PutText(kRowTable, 166, 1, NormalizeFlagX(in(134, 1)));
  PutText(kRowTable, 168, 1, NormalizeFlagX(in(136, 1)));
  PutText(kRowTable, 170, 2, in(138, 2));
  PutDigits(kRowTable, 174, 2, PadNumericCode(in(142, 2), 2));
  PutDouble(kRowTable, 178, LeadingNumber(in(146, 12)));
  PutDouble(kRowTable, 194, LeadingNumber(in(170, 5)));
  PutDouble(kRowTable, 210, LeadingNumber(in(180, 12)));
  PutDigits(kRowTable, 226, 8, in(204, 8));
  PutDigits(kRowTable, 242, 8, in(220, 8));
  PutDigits(kRowTable, 258, 3, PadNumericCode(in(236, 3), 3));
  PutText(kRowTable, 264, 2, in(242, 2));
  if (ClsRs* row = GetArea(kRowTable)) {
    std::string reason = in(246, 3);
    row->LetCampoComboString(24, 268, 3, false, reason);
    // Only the three kinds the monthly file knows; any other leaves the field alone.
    const int kind = LeadingInt32(in(252, 2));
    if (kind == 1 || kind == 4 || kind == 94) {
      // Kind "4" or "04" gives LeadingInt32 = 4 and the text "04"; kind 1 gives "01"; kind 94
      // stays "94".
      std::string text = kind == 94 ? "94" : "0" + std::to_string(kind);
      row->LetCampoComboString(25, 274, 2, true, text);
    }
  }
  PutDouble(kRowTable, 278, LeadingNumber(in(256, 12)));
}

}  // namespace

namespace {

std::string SectionSearchKey(const std::string& declaration_code, const std::string& period, const std::string& flag) {
  // Plain concatenation: the code, "031000", the 6-character period and the 1-character flag must
  // already have the widths key 2 expects, since nothing is padded.
  return declaration_code + kSectionCustom + period + flag;
}

// The payee key of a CU-MEN2 record and its alternate key.
void RowPayeeKeys(std::string& payee_key, std::string& alternate_key) {
  auto in = [](int16_t offset, int16_t length) { return InputText(kCuMen2Layout, offset, length); };
  // Each key is its aligned identifier followed by one character: 16 + 1 for key 3, 22 + 1 for key
  // 4.
  payee_key = LeftAlignedKeyPart(in(54, 16), 16) + in(86, 1);
  alternate_key = LeftAlignedKeyPart(in(88, 22), 22) + in(132, 1);
}

// Which payee key FindPayeeForRow reads by (0: none).
int PayeeKeyNumber(const std::string& payee_key, const std::string& alternate_key) {
  // Key 3 wins whenever the taxpayer key is not blank; key 4 is used only as a fallback.
  if (!IsBlankText(payee_key)) return 3;
  if (!IsBlankText(alternate_key)) return 4;
  return 0;
}

}  // namespace

void ReadAheadMonthly(int16_t input_table, const std::string& declaration_code) {
  const int16_t saved = GetCurrentTable();
  SetCurrentTable(kSectionTable);
  // Reads period and flag at the same offsets 40 and 52 that TransferMonthly1 and 2 use, so the
  // read sent ahead matches the later search.
  ReadAheadEqual(2, SectionSearchKey(declaration_code, InputText(input_table, 40, 6), InputText(input_table, 52, 1)));
  if (input_table == kCuMen2Layout) {
    std::string payee_key, alternate_key;
    RowPayeeKeys(payee_key, alternate_key);
    const int key_number = PayeeKeyNumber(payee_key, alternate_key);
    SetCurrentTable(kPayeeTable);
    // Both keys blank means no read ahead, just as FindPayeeForRow then searches nothing.
    if (key_number) ReadAheadEqual(key_number, key_number == 3 ? payee_key : alternate_key);
  }
  SetCurrentTable(saved);
}

bool FindSectionRecord(const std::string& declaration_code, const std::string& period, const std::string& flag,
                       std::string& key) {
  const int16_t saved = GetCurrentTable();
  SetCurrentTable(kSectionTable);
  std::string position, found;
  const int16_t status = ReadEqual(position, 2, SectionSearchKey(declaration_code, period, flag), found);
  if (status == 0) {
    const ClsRs* section = GetArea(kSectionTable);
    // Key 1 is assembled from three fields of the found section: 4 + 6 + 4 = 14 characters; a
    // missing area gives "".
    key = section ? section->CampoString(24, 4) + section->CampoString(32, 6) + section->CampoString(44, 4) : "";
  }
  // Record index, values and update flag are reset whether or not the read succeeded, so nothing
  // of the found section stays in area 031.
  ResetBtrRecIdx(kSectionTable);
  ClearValue(kSectionTable);
  ResetAreaUpd(kSectionTable);
  SetCurrentTable(saved);
  return status == 0;
}

bool FindPayeeForRow(const std::string& payee_key, const std::string& alternate_key) {
  SetCurrentTable(kPayeeTable);
  std::string position, found;
  const int key_number = PayeeKeyNumber(payee_key, alternate_key);
  // The current table stays 004; TransferMonthly2 sets the row table again afterwards.
  return key_number && ReadEqual(position, key_number, key_number == 3 ? payee_key : alternate_key, found) == 0;
}

int16_t TransferMonthly1(const std::string& declaration_code, bool answer_section_later) {
  auto in = [](int16_t offset, int16_t length) { return InputText(kCuMen1Layout, offset, length); };
  const std::string period = in(40, 6);
  const std::string flag = in(52, 1);

  std::string earlier;
  // A CU-MEN1 record replaces its section: the earlier one is deleted together with its rows,
  // whose key 1 begins with the section's key.
  if (FindSectionRecord(declaration_code, period, flag, earlier)) {
    const int16_t deleted = static_cast<int16_t>(DeleteRecordTree(kSectionTable, earlier, 0));
    // A failed delete, or status 4 for an empty key, stops the transfer before anything is
    // written.
    if (deleted != 0) return deleted;
  }

  // Only 031 is declared, so SaveTables writes the section alone.
  DeclareFormTables({"031"});
  ClsFrm().SetBufState(1);
  SetCurrentTable(kSectionTable);
  int16_t status = SetNextProgressive(kSectionTable);
  if (status == 0) status = LoadFormBuffers();
  if (status == 0) {
    PutComboInteger(kSectionTable, 8, 52, kImportedOrigin);
    PutComboInteger(kSectionTable, 9, 56, LeadingInt16(in(54, 1)));
    PutDigits(kSectionTable, 86, 6, period);
    PutText(kSectionTable, 60, 1, NormalizeFlagX(flag));
    PutDigits(kSectionTable, 98, 4, PadNumericCode(in(56, 4), 4));
    const ClsRs* section = GetArea(kSectionTable);
    // The office name is looked up from the code just stored at 98, not from the raw input, so
    // name and stored code agree.
    PutText(kSectionTable, 124, 40, LookupInpsOfficeName(section ? section->CampoString(98, 4) : ""));
    PutDouble(kSectionTable, 106, LeadingNumber(in(64, 13)));
    // As a row's: only the status record's write that follows needs its answer.
    if (answer_section_later && IsAreaUpd(kSectionTable)) InsertAnsweredLater();
    status = SaveIfChanged(kSectionTable);
  }
  ClearArea(kSectionTable);
  return status;
}

int16_t TransferMonthly2(const std::string& declaration_code, bool answer_row_later) {
  auto in = [](int16_t offset, int16_t length) { return InputText(kCuMen2Layout, offset, length); };
  const std::string period = in(40, 6);
  const std::string flag = in(52, 1);

  std::string section_key;
  if (FindSectionRecord(declaration_code, period, flag, section_key)) {
    SetCurrentTable(kSectionTable);
    SetKeyPadre(kSectionTable, declaration_code);
    SetKeyCustom(kSectionTable, kSectionCustom);
    // The section's counter comes from the last four characters of key 1: a key ending "0007"
    // gives KeyMov 7; a key shorter than four characters is taken whole.
    SetKeyMov(kSectionTable, LeadingInt32(section_key.substr(section_key.size() >= 4 ? section_key.size() - 4 : 0)));
  } else {
    const int16_t created = CreateSectionForRow(declaration_code, period, flag, section_key);
    // A failed creation returns before any row is numbered.
    if (created != 0) return created;
  }

  SetCurrentTable(kRowTable);
  // The row's key 1 begins with the full section key, which is how DeleteRecordTree's prefix
  // delete later finds it.
  SetKeyPadre(kRowTable, section_key);
  // The counter's status is checked only after the form is declared, so both steps run either way.
  int16_t status = SetNextProgressive(kRowTable);
  DeclareFormTables({"037"});
  ClsFrm().SetBufState(1);
  if (status == 0) status = LoadFormBuffers();
  if (status == 0) {
    std::string payee_key, alternate_key;
    RowPayeeKeys(payee_key, alternate_key);
    if (FindPayeeForRow(payee_key, alternate_key)) WriteRowPayee();
    // FindPayeeForRow left table 004 current; the row fields are written with the row table
    // current.
    SetCurrentTable(kRowTable);
    WriteRowFields(period);
    // Nothing here needs the row's answer but the status record's write
    // that follows: on a server the row travels with it.
    if (answer_row_later && IsAreaUpd(kRowTable)) InsertAnsweredLater();
    status = SaveIfChanged(kRowTable);
  }
  // Cleared whatever the status.
  ClearArea(kRowTable);
  return status;
}

}  // namespace qorvan
