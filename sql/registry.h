#pragma once
// Drivers by name. Safe to use from several threads, also from static initializers.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sql/driver.h"

namespace qob::sql {

// Makes `driver` available to DB::Open under `name`; a name can be taken only once.
Error Register(std::string_view name, std::shared_ptr<driver::Driver> driver);

// The driver registered under `name`, or null.
std::shared_ptr<driver::Driver> LookupDriver(std::string_view name);

// The registered names, sorted.
std::vector<std::string> Drivers();

}  // namespace qob::sql
