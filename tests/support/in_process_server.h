#pragma once
// qob-server inside the test's own process, for tests that talk to it through the driver
// or the generated stub.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "server/server.h"
#include "tests/support/account.h"
#include "tests/support/scratch_dir.h"

namespace qob::testing {

// For kUser on a port the system picks, with its databases under `dir`/data.
server::ServerConfig InProcessConfig(const std::filesystem::path& dir,
                                     server::SessionLimits sessions = {});

// The running server, or null (and the test fails) when it cannot start.
std::unique_ptr<server::QobServer> StartInProcess(server::ServerConfig config);

// A test with qob-server running in its process over a scratch directory.
class InProcessServerTest : public ::testing::Test {
 protected:
  explicit InProcessServerTest(server::SessionLimits sessions = {}) : sessions_(sessions) {}
  void SetUp() override;

  const std::string& address() const { return server_->Address(); }

  ScratchDir dir_;
  std::unique_ptr<server::QobServer> server_;

 private:
  server::SessionLimits sessions_;
};

}  // namespace qob::testing
