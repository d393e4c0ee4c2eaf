#pragma once
// Driver connections logged in to an in-process fake server.

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "driver/detail/connection.h"
#include "driver/detail/connector.h"
#include "driver/dsn.h"
#include "tests/support/fake_server.h"

namespace qob::testing {

class ConnTest : public ::testing::Test {
 protected:
  // "u:pw@tcp(<server>)/db" followed by `params` ("?interpolateParams=true", ...).
  std::string DSN(std::string_view params = "") const {
    return "u:pw@tcp(" + server.Address() + ")/db" + std::string(params);
  }

  sql::Result<std::unique_ptr<Conn>> TryConnect(std::string_view params = "") {
    sql::Result<Config> cfg = ParseDSN(DSN(params));
    if (!cfg.ok()) return cfg.error();
    return NewConn(std::make_shared<const Config>(std::move(*cfg)));
  }

  std::unique_ptr<Conn> Connect(std::string_view params = "") {
    auto conn = TryConnect(params);
    if (!conn.ok()) {
      ADD_FAILURE() << "connect: " << conn.error();
      return nullptr;
    }
    return std::move(*conn);
  }

  FakeServer server;
};

// Messages compare by their encoding: the client treats them as opaque.
inline bool SameMessage(const google::protobuf::Message& a, const google::protobuf::Message& b) {
  return a.SerializeAsString() == b.SerializeAsString();
}

}  // namespace qob::testing
