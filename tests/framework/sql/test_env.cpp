// One temporary system root (with the ODBC driver registry) for this program.
#include "tests/platform/db/db_test_support.h"

static const bool kTempRootRegistered = qorvan::testing_db::RegisterTempSystemRoot();
