#include "tests/support/in_process_server.h"

#include <variant>

namespace qob::testing {

qobserver::ServerConfig InProcessConfig(const std::filesystem::path& dir,
                                        qobserver::SessionLimits sessions) {
  return {.listen = "127.0.0.1:0",
          .data_dir = dir / "data",
          .account = {kUser, kPassword},
          .sessions = sessions};
}

std::unique_ptr<qobserver::QobServer> StartInProcess(qobserver::ServerConfig config) {
  auto started = qobserver::QobServer::Start(std::move(config));
  if (auto* reason = std::get_if<std::string>(&started)) {
    ADD_FAILURE() << *reason;
    return nullptr;
  }
  return std::get<std::unique_ptr<qobserver::QobServer>>(std::move(started));
}

void InProcessServerTest::SetUp() {
  server_ = StartInProcess(InProcessConfig(dir_.path(), sessions_));
  ASSERT_NE(server_, nullptr);
}

}  // namespace qob::testing
