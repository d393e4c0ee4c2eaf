#pragma once
// Making logged-in connections for one data source.

#include <memory>

#include <grpcpp/channel.h>

#include "driver/detail/connection.h"
#include "driver/detail/tls.h"
#include "driver/dsn.h"
#include "sql/driver.h"

namespace qob {

class connector final : public sql::driver::Connector {
 public:
  explicit connector(std::shared_ptr<const Config> config) : cfg(std::move(config)) {}

  // The context bounds connecting and the login, as the DSN's timeout does.
  sql::Result<std::unique_ptr<sql::driver::Conn>> Connect(const sql::Context& ctx) override;
  sql::driver::Driver& Driver() override;

 private:
  std::shared_ptr<const Config> cfg;
};

// A new connection for `cfg`, logged in. A refused login gives the server's error; the
// channel is closed and nothing remains. Connecting and the login end at the DSN's
// timeout, or earlier when `ctx` says so.
sql::Result<std::unique_ptr<Conn>> NewConn(std::shared_ptr<const Config> cfg,
                                           const sql::Context& ctx = sql::Context::Background());

// The channel to cfg.Addr, secured as SecurityFor (driver/detail/tls.h) decided.
// Connecting happens in the background: an unreachable server shows in the first call.
std::shared_ptr<grpc::Channel> ChannelFor(const Config& cfg, const ChannelSecurity& security);

}  // namespace qob
