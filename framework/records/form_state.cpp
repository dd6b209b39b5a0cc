/*
 * Holds the single process-wide FormProperties, created on first use, which every ClsFrm reads
 * through. ColTabDbNumbers turns each stored table text into its leading 16-bit number, in
 * collection order.
 */
#include "framework/records/form_state.h"

#include "framework/util/leading_number.h"

namespace qorvan {

FormProperties& CurrentFormProperties() {
  static FormProperties p;
  return p;
}

void ResetFormProperties() { CurrentFormProperties() = FormProperties{}; }

std::vector<int16_t> ClsFrm::ColTabDbNumbers() const {
  std::vector<int16_t> out;
  out.reserve(p().col_tab_db.size());
  for (const auto& item : p().col_tab_db) out.push_back(LeadingInt16(item));
  return out;
}

}  // namespace qorvan
