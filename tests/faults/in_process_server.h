#pragma once
// qob-server inside the test's own process, for tests that talk to it through the driver
// or the generated stub.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "server/server.h"
#include "tests/faults/programs.h"

namespace qob::hardening {

// Over `dir`/data for kUser, on a port the system picks; null (and the test fails) when
// it cannot start.
inline std::unique_ptr<qobserver::QobServer> StartInProcess(
    const std::filesystem::path& dir, qobserver::SessionLimits sessions = {}) {
  auto started = qobserver::QobServer::Start({.listen = "127.0.0.1:0",
                                              .dataDir = dir / "data",
                                              .account = {kUser, kPassword},
                                              .sessions = sessions});
  if (!started.ok()) {
    ADD_FAILURE() << started.status().message();
    return nullptr;
  }
  return *std::move(started);
}

// kUser on `server`'s master database, with arguments interpolated.
inline std::string DsnFor(const qobserver::QobServer& server) {
  return std::string(kUser) + ":" + kPassword + "@tcp(" + server.Address() +
         ")/master?interpolateParams=true";
}

}  // namespace qob::hardening
