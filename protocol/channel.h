#pragma once
// Opening a channel to a QOB server, with the message limits every peer assumes.

#include <memory>
#include <string>

#include <grpcpp/channel.h>
#include <grpcpp/security/credentials.h>

namespace qob::protocol {

// Largest message a peer accepts from the other side: 4 MiB received, 2 GiB - 1 sent.
inline constexpr int kMaxReceiveMessageBytes = 4194304;
inline constexpr int kMaxSendMessageBytes = 2147483647;

// While a call waits, a client pings its server every kKeepaliveTimeMs and gives the
// connection up when an answer takes longer than kKeepaliveTimeoutMs: a server that
// vanished or froze then ends the call with UNAVAILABLE instead of never. Servers accept
// pings as often as every kMinPingIntervalMs.
inline constexpr int kKeepaliveTimeMs = 30000;
inline constexpr int kKeepaliveTimeoutMs = 10000;
inline constexpr int kMinPingIntervalMs = 10000;

// A client reconnects to a server it lost first after kInitialReconnectBackoffMs, then at
// growing intervals of at most kMaxReconnectBackoffMs (each with a random fifth more or
// less): a server that comes back is found within about a second.
inline constexpr int kInitialReconnectBackoffMs = 100;
inline constexpr int kMaxReconnectBackoffMs = 1000;
// A lost connection looks its server's address up again at most this often.
inline constexpr int kMinTimeBetweenLookupsMs = 100;

// Opens a channel to `target` without waiting for the connection: connecting goes on in
// the background and an unreachable server is reported by the first call. What a stream
// may hold unread is bounded by one largest message. Plain text
// unless `credentials` says otherwise; with TLS, a non-empty `tlsServerName` is the name
// the server's certificate must carry instead of the host of `target`.
std::shared_ptr<grpc::Channel> OpenChannel(
    const std::string& target, std::shared_ptr<grpc::ChannelCredentials> credentials = nullptr,
    const std::string& tlsServerName = {});

// Routes gRPC's and protobuf's own diagnostics away from standard error, so that a
// program's standard error carries only its own lines. Safe to call more than once.
void SilenceLibraryLogs();

}  // namespace qob::protocol
