// Slowing down password guessing, per client address.

#include "server/login_throttle.h"

#include <gtest/gtest.h>

#include "absl/time/clock.h"
#include "tests/support/in_process_server.h"
#include "tests/support/stub_client.h"

namespace qob::testing {
namespace {

using server::LoginThrottle;

// How long after a failure from `address` an attempt from it was admitted.
absl::Duration AdmittedAfterFailure(LoginThrottle& throttle, const std::string& address) {
  const absl::Time start = absl::Now();
  throttle.Failed(address);
  EXPECT_TRUE(throttle.Admit(address)) << address;
  return absl::Now() - start;
}

absl::Duration TimeToAdmit(LoginThrottle& throttle, const std::string& address) {
  const absl::Time start = absl::Now();
  EXPECT_TRUE(throttle.Admit(address)) << address;
  return absl::Now() - start;
}

TEST(LoginThrottleTest, FailuresSlowDownTheirAddressOnly) {
  constexpr absl::Duration kFirstDelay = absl::Milliseconds(100);
  LoginThrottle throttle({.freeFailures = 2, .firstDelay = kFirstDelay});
  EXPECT_LT(AdmittedAfterFailure(throttle, "guesser"), kFirstDelay) << "a typing mistake is free";
  // Waits never end early: these are lower bounds, not measurements.
  EXPECT_GE(AdmittedAfterFailure(throttle, "guesser"), kFirstDelay);
  throttle.Failed("guesser");
  EXPECT_GE(AdmittedAfterFailure(throttle, "guesser"), 4 * kFirstDelay) << "the delay grows";
  // Far below the guesser's wait by now, whatever the machine's load.
  EXPECT_LT(TimeToAdmit(throttle, "someone else"), 4 * kFirstDelay);

  throttle.Succeeded("guesser");
  EXPECT_LT(TimeToAdmit(throttle, "guesser"), 4 * kFirstDelay) << "a good login forgives";
}

TEST(LoginThrottleTest, AttemptsThatWouldWaitTooLongAreRefusedAtOnce) {
  LoginThrottle throttle({.freeFailures = 1, .maxWait = absl::ZeroDuration()});
  EXPECT_TRUE(throttle.Admit("guesser"));
  throttle.Failed("guesser");
  EXPECT_FALSE(throttle.Admit("guesser"));
  EXPECT_TRUE(throttle.Admit("someone else"));
}

TEST(LoginThrottleTest, TheServerRefusesAThrottledAddressClearly) {
  ScratchDir dir;
  server::ServerConfig config = InProcessConfig(dir.path());
  config.logins = {.freeFailures = 1, .maxWait = absl::ZeroDuration()};
  auto server = StartInProcess(std::move(config));
  ASSERT_NE(server, nullptr);
  Client client(server->Address());
  EXPECT_EQ(client.Login(kUser, "wrong", "master").error_code(), grpc::StatusCode::UNAUTHENTICATED);
  grpc::Status refused = client.Login(kUser, kPassword, "master");
  EXPECT_EQ(refused.error_code(), grpc::StatusCode::RESOURCE_EXHAUSTED);
  EXPECT_EQ(refused.error_message(), "too many failed logins from this address: try again later");
}

}  // namespace
}  // namespace qob::testing
