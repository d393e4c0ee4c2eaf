#include "driver/detail/connector.h"

#include <algorithm>
#include <chrono>

#include "driver/detail/driver.h"
#include "driver/detail/rpc.h"
#include "driver/detail/tls.h"
#include "protocol/channel.h"

namespace qob {

std::shared_ptr<grpc::Channel> ChannelFor(const Config& cfg, const ChannelSecurity& security) {
  return protocol::OpenChannel(cfg.Addr, security.credentials, security.serverName);
}

sql::Result<std::unique_ptr<Conn>> NewConn(std::shared_ptr<const Config> cfg,
                                           const sql::Context& ctx) {
  sql::Result<ChannelSecurity> security = SecurityFor(*cfg);
  if (!security.ok()) return security.error();
  std::shared_ptr<grpc::Channel> channel = ChannelFor(*cfg, *security);
  const Config& config = *cfg;  // kept alive by the connection
  auto conn = std::make_unique<Conn>(std::move(cfg), channel);
  const auto started = std::chrono::steady_clock::now();
  // On failure the connection, and with it the channel, goes away.
  if (sql::Error err = conn->configureConnection(ctx)) {
    // What is left of the caller's time bounds finding out why, and so does the timeout.
    auto deadline = ctx.Deadline().value_or(sql::Context::Clock::time_point::max());
    if (config.Timeout > std::chrono::nanoseconds::zero()) {
      deadline = std::min(
          deadline,
          std::chrono::steady_clock::now() +
              std::chrono::duration_cast<std::chrono::steady_clock::duration>(config.Timeout));
    }
    return ExplainFailedLogin(config, *security, *channel, std::move(err), started, deadline);
  }
  return conn;
}

sql::Result<std::unique_ptr<sql::driver::Conn>> connector::Connect(const sql::Context& ctx) {
  return AsInterface<sql::driver::Conn>(NewConn(cfg, ctx));
}

sql::driver::Driver& connector::Driver() { return *TheDriver(); }

}  // namespace qob
