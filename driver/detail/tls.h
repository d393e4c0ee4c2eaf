#pragma once
// Securing one connection's channel as its Config asks, and saying in plain words why a
// connection with TLS (or without it, to a server that wants it) could not be made.

#include <chrono>
#include <memory>
#include <string>

#include <grpcpp/channel.h>
#include <grpcpp/security/credentials.h>

#include "driver/dsn.h"
#include "sql/error.h"

namespace qob {

// What the certificate checks of one channel found, kept for the connection that reports
// a failed login. Written by gRPC's handshake threads.
class HandshakeFindings;

struct ChannelSecurity {
  std::shared_ptr<grpc::ChannelCredentials> credentials;  // null: plain text
  std::string serverName;                                 // overrides the target's host
  std::shared_ptr<HandshakeFindings> findings;            // null for plain text
};

// The credentials the tls parameters ask for. "true" checks the chain against the system's
// trust store, a registered name against that configuration's roots, tlsRootCert against
// the roots in that file; the host name too unless tlsVerifyHost is false. "skip-verify"
// encrypts without checking; "preferred", "false" and none stay plain text. The files are
// read now; a file that cannot be read is the error, by its name, never by its content.
sql::Result<ChannelSecurity> SecurityFor(const Config& cfg);

// The login over `channel`, begun at `started`, failed with `err`; gives `err`, or in its
// place the reason in plain words when TLS decided it: the certificate the checks
// refused, or a server that speaks plain text to a TLS client or TLS to a plain text one.
// Finding the latter out takes one more connection attempt, bounded by `deadline` and by
// two seconds, and only after a failure that came within a few seconds.
sql::Error ExplainFailedLogin(const Config& cfg, const ChannelSecurity& security,
                              grpc::Channel& channel, sql::Error err,
                              std::chrono::steady_clock::time_point started,
                              std::chrono::steady_clock::time_point deadline);

}  // namespace qob
