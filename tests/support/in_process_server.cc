/*
 * Configures and starts a server inside the test process, turning a failed start into a test
 * failure and a null pointer.
 */
#include "tests/support/in_process_server.h"

namespace qob::testing {

server::ServerConfig InProcessConfig(const std::filesystem::path& dir,
                                     server::SessionLimits sessions) {
  // With port 0 the system chooses a free port, so servers running side by side don't collide;
  // Address() tells which.
  return {.listen = "127.0.0.1:0",
          .dataDir = dir / "data",
          .account = {kUser, kPassword},
          .sessions = sessions};
}

std::unique_ptr<server::QobServer> StartInProcess(server::ServerConfig config) {
  auto started = server::QobServer::Start(std::move(config));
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
