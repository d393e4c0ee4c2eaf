#pragma once
// Everything a program may use of the QOB driver, on top of the access layer.
//
// The driver registers itself under "qob" when the program starts, so plain use needs
// only the access layer:
//
//   auto db = qob::sql::DB::Open("qob", "user:password@tcp(127.0.0.1:5461)/master");
//
// This header adds the driver's own calls: building and reading data source names
// (Config, NewConfig, ParseDSN, FormatDSN, Clone), registering the TLS configurations
// and server keys that a data source name can refer to, and the driver's fixed errors.
// None of it exposes the RPC layer.

#include "driver/dsn.h"
#include "driver/errors.h"
#include "driver/registry.h"
#include "sql/sql.h"
