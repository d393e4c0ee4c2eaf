#include "sql/driver.h"

#include <string>

namespace qob::sql::driver {
namespace {

// For drivers without a connector of their own: every connection opens the same text.
class DsnConnector final : public Connector {
 public:
  DsnConnector(sql::driver::Driver& driver, std::string_view dsn) : driver_(driver), dsn_(dsn) {}

  Result<std::unique_ptr<Conn>> Connect(const Context&) override { return driver_.Open(dsn_); }
  sql::driver::Driver& Driver() override { return driver_; }

 private:
  sql::driver::Driver& driver_;
  std::string dsn_;
};

}  // namespace

Result<std::unique_ptr<Connector>> Driver::OpenConnector(std::string_view dsn) {
  return std::unique_ptr<Connector>(std::make_unique<DsnConnector>(*this, dsn));
}

}  // namespace qob::sql::driver
