/*
 * Turns a DSN into one connection or a connector. Both paths parse first and return the parse
 * error before building anything; the finished Config is then held as const behind a shared
 * pointer.
 */
#include "driver/detail/driver.h"

#include <utility>

#include "driver/detail/connector.h"
#include "driver/detail/rpc.h"
#include "driver/dsn.h"

namespace qob {

// Built on the first call, even under concurrent ones; every caller gets the same instance.
const std::shared_ptr<QOBDriver>& TheDriver() {
  static const auto driver = std::make_shared<QOBDriver>();
  return driver;
}

sql::Result<std::unique_ptr<sql::driver::Conn>> QOBDriver::Open(std::string_view dsn) {
  sql::Result<Config> cfg = ParseDSN(dsn);
  if (!cfg.ok()) return cfg.error();
  return AsInterface<sql::driver::Conn>(NewConn(std::make_shared<const Config>(std::move(*cfg))));
}

sql::Result<std::unique_ptr<sql::driver::Connector>> QOBDriver::OpenConnector(
    std::string_view dsn) {
  sql::Result<Config> cfg = ParseDSN(dsn);
  if (!cfg.ok()) return cfg.error();
  return std::unique_ptr<sql::driver::Connector>(
      std::make_unique<connector>(std::make_shared<const Config>(std::move(*cfg))));
}

}  // namespace qob
