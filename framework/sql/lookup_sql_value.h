// Lib_UTIWIN2 (value lookup): LookupSqlValue: one value read from the suite's shared databases, on a
// short-lived database-access object of its own (program 37, year flag 0).
// Part of the module Lib_UTIWIN2, kept beside the database access.
#pragma once
#include <string>
#include <vector>

#include "framework/sql/database_access.h"

namespace qorvan {

// Runs the query with Nulls replaced and answers the named field of the first
// row as text; "" when the query gives no result, no row or no such field.
// Shows nothing itself (the database access shows its own messages).
std::string LookupSqlValue(const std::string& strSql, const std::string& strField);

// The same with bound parameters, one per "?" of the statement: the form to
// use whenever a value comes from outside (an input file, a user).
std::string LookupSqlValue(const std::string& strSql, const std::vector<SqlValue>& params,
                           const std::string& strField);

}  // namespace qorvan
