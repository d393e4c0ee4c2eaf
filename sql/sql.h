#pragma once
// The generic SQL access layer: everything a program needs to use a database driver.

#include "sql/context.h"
#include "sql/db.h"
#include "sql/error.h"
#include "sql/registry.h"
#include "sql/rows.h"
#include "sql/stmt.h"
#include "sql/tx.h"
#include "sql/tx_options.h"
#include "sql/value.h"
