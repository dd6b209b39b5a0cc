// PUTBUF_: the derived fields recomputed before every insert and rewrite — the
// display name and the search-key fields of the declaration cover (001) and of
// the payee (004).  Sources are read through the area (upper case, NULs as
// blanks), so the derived texts are upper case whatever the transfer wrote;
// writes compare first, so a field already right leaves the change mark alone.
#include "app/derived_fields.h"

#include "framework/archive/keyed_operations.h"
#include "framework/records/record_area.h"
#include "framework/records/area_operations.h"
#include "platform/text.h"

namespace qorvan {
namespace {


// Cut to n characters, blank-padded to n.
std::string Fit(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

void WriteText(ClsRs& a, int16_t iPrg, int16_t iLen, std::string value) {
  a.LetCampoString(iPrg, iLen, false, value);
}

// Natural person: surname without trailing blanks, a blank, given name; cut to 40.
std::string PersonName(const ClsRs& a, int16_t surname_prg, int16_t surname_len, int16_t given_prg,
                       int16_t given_len) {
  return Fit(platform::TrimRight(a.CampoString(surname_prg, surname_len), platform::kBlanks) + " " + a.CampoString(given_prg, given_len),
             40);
}

void DeclarationCover(ClsRs& a) {
  const bool person = a.CampoComboInteger(10, 152) == 0;
  std::string name, key3;
  if (!person) {
    name = Fit(a.CampoString(1254, 60), 40);
    key3 = Fit(a.CampoString(1208, 11), 16) + a.CampoString(1230, 1);
  } else {
    name = PersonName(a, 886, 20, 926, 20);
    key3 = a.CampoString(712, 16) + a.CampoString(146, 1);
  }
  WriteText(a, 32, 40, name);
  WriteText(a, 112, 17, key3);
}

void Payee(ClsRs& a) {
  const bool person = a.CampoComboInteger(13, 248) == 0;
  const std::string name = person ? PersonName(a, 252, 41, 334, 18) : Fit(a.CampoString(252, 41), 40);
  WriteText(a, 34, 40, name);
  WriteText(a, 114, 17, a.CampoString(370, 16) + a.CampoString(402, 1));
  WriteText(a, 148, 23, a.CampoString(718, 22) + a.CampoString(762, 1));
}

}  // namespace

void SetDerivedFields() {
  const int16_t t = GetCurrentTable();
  if (t != 1 && t != 4) return;
  ClsRs* a = GetArea(t);
  if (!a) return;
  if (t == 1)
    DeclarationCover(*a);
  else
    Payee(*a);
}

}  // namespace qorvan
