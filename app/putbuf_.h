// Derived fields recomputed before every insert and rewrite: display names and
// the search-key fields of the declaration cover (001) and the payee (004).
#pragma once

namespace qorvan {

// Works on the area of the current table; other tables are left unchanged.
void SetDerivedFields();

}  // namespace qorvan
