// ClsFrm: the form state through which a transfer declares, before each load
// or write, the tables it works on (ColTabDb, the first being the main table)
// and whether they get new records or their stored ones (BufState).  The
// declarations live on one process-wide form-property object (FormProperties)
// that stands for the hidden host form's property holder; any ClsFrm created
// anywhere reads and writes that same object, so the buffer loading and the
// table writes see what the transfer declared.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qorvan {

// The form-property object: a plain property holder.  Only BufState,
// ColTabDb and WriteLockPrg are read by the run; the other properties are kept
// and given back, nothing more.
struct FormProperties {
  int16_t buf_state = 0;             // 1 new records; 2 or 4 stored records
  std::vector<std::string> col_tab_db;  // table numbers as three-digit texts
  bool write_lock_prg = false;
  int16_t form_state = 0;
  std::string nome;
  std::string titolo;
  bool mdi_child = false;
  int32_t tipo = 0;
  std::string lock_state;
  std::vector<std::string> col_tab;
};

// The process-wide form-property object (exists for the whole run).
FormProperties& CurrentFormProperties();
// Back to a fresh object (start of a run, tests).
void ResetFormProperties();

class ClsFrm {
 public:
  int16_t BufState() const { return p().buf_state; }
  void SetBufState(int16_t state) { p().buf_state = state; }
  // The collection itself: callers add three-digit table numbers ("004") in
  // the order the tables are to be loaded or written.
  std::vector<std::string>& ColTabDb() { return p().col_tab_db; }
  // The items read back as 16-bit numbers (leading number of each text).
  std::vector<int16_t> ColTabDbNumbers() const;
  // Removes every item of ColTabDb.
  void ClearColTabDb() { p().col_tab_db.clear(); }
  bool WriteLockPrg() const { return p().write_lock_prg; }
  void SetWriteLockPrg(bool value) { p().write_lock_prg = value; }

  int16_t FormState() const { return p().form_state; }
  void SetFormState(int16_t value) { p().form_state = value; }
  const std::string& Nome() const { return p().nome; }
  const std::string& Titolo() const { return p().titolo; }
  void SetTitolo(const std::string& value) { p().titolo = value; }
  bool MdiChild() const { return p().mdi_child; }
  int32_t Tipo() const { return p().tipo; }
  const std::string& LockState() const { return p().lock_state; }
  void SetLockState(const std::string& value) { p().lock_state = value; }
  std::vector<std::string>& ColTab() { return p().col_tab; }

 private:
  static FormProperties& p() { return CurrentFormProperties(); }
};

}  // namespace qorvan
