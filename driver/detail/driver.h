#pragma once
// The driver as the access layer knows it: registered under "qob" at program start-up.

#include <memory>
#include <string_view>

#include "sql/driver.h"

namespace qob {

class QOBDriver final : public sql::driver::Driver {
 public:
  // Parses `dsn` and connects; a parse error comes back unchanged.
  sql::Result<std::unique_ptr<sql::driver::Conn>> Open(std::string_view dsn) override;
  // Parses `dsn` only: nothing is sent until the connector is asked for a connection.
  sql::Result<std::unique_ptr<sql::driver::Connector>> OpenConnector(std::string_view dsn) override;
};

// The one value that is registered.
const std::shared_ptr<QOBDriver>& TheDriver();

}  // namespace qob
