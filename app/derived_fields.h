// PUTBUF_: derived fields recomputed before every insert and rewrite: display names and
// the search-key fields of the declaration cover (001) and the payee (004).
#pragma once

namespace qorvan {

// Works on the area of the current table: for 001 the display name (offset
// 32) and the key-3 value (112), for 004 the display name (34), the key-3
// value (114) and the key-4 value (148), formed from the subject type and the
// name and code fields; other tables are left unchanged.  A derived field
// whose value differs sets the area's AreaUpd and AreaIns; nothing fails.
void SetDerivedFields();

}  // namespace qorvan
