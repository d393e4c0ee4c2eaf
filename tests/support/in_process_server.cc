#include "tests/support/in_process_server.h"

namespace qob::testing {

qobserver::ServerConfig InProcessConfig(const std::filesystem::path& dir,
                                        qobserver::SessionLimits sessions) {
  return {.listen = "127.0.0.1:0",
          .dataDir = dir / "data",
          .account = {kUser, kPassword},
          .sessions = sessions};
}

std::unique_ptr<qobserver::QobServer> StartInProcess(qobserver::ServerConfig config) {
  auto started = qobserver::QobServer::Start(std::move(config));
  if (!started.ok()) {
    ADD_FAILURE() << started.status().message();
    return nullptr;
  }
  return *std::move(started);
}

void InProcessServerTest::SetUp() {
  server_ = StartInProcess(InProcessConfig(dir_.path(), sessions_));
  ASSERT_NE(server_, nullptr);
}

}  // namespace qob::testing
