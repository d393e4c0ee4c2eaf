#include "protocol/channel.h"

#include <grpc/support/log.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/support/channel_arguments.h>

#include <google/protobuf/stubs/common.h>
#if GOOGLE_PROTOBUF_VERSION < 4022000
#include <google/protobuf/stubs/logging.h>
#endif

namespace qob::protocol {

std::shared_ptr<grpc::Channel> OpenChannel(const std::string& target,
                                           std::shared_ptr<grpc::ChannelCredentials> credentials,
                                           const std::string& tlsServerName) {
  if (!credentials) credentials = grpc::InsecureChannelCredentials();
  grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(kMaxReceiveMessageBytes);
  args.SetMaxSendMessageSize(kMaxSendMessageBytes);
  // A stream's receive window stays at one largest message. Left to grow with gRPC's
  // bandwidth estimate it keeps growing while a fast server outpaces a reader, and what
  // a long query holds would grow with its row count instead of staying at a batch.
  args.SetInt(GRPC_ARG_HTTP2_BDP_PROBE, 0);
  args.SetInt(GRPC_ARG_HTTP2_STREAM_LOOKAHEAD_BYTES, kMaxReceiveMessageBytes);
  args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, kKeepaliveTimeMs);
  args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, kKeepaliveTimeoutMs);
  // Pings only while calls are open, and as many as a long wait needs: by default gRPC
  // stops after two pings that saw no data.
  args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 0);
  args.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
  // After a lost connection gRPC reconnects after a back-off that by default starts at a
  // second and grows to two minutes; calls meanwhile fail at once. A restarted server
  // would then wait for the client's next attempt, many seconds after it came back.
  // Attempts at most kMaxReconnectBackoffMs apart find it within about that. A failed
  // connection also asks for the address again, which by default may wait up to 30 s
  // behind the previous lookup; runs with kill -9 restarts saw the first success up to
  // 4.6 s after the server listened with that wait, never more than 1.2 s without it.
  args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, kInitialReconnectBackoffMs);
  args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, kMaxReconnectBackoffMs);
  args.SetInt(GRPC_ARG_DNS_MIN_TIME_BETWEEN_RESOLUTIONS_MS, kMinTimeBetweenLookupsMs);
  if (!tlsServerName.empty()) args.SetSslTargetNameOverride(tlsServerName);
  return grpc::CreateCustomChannel(target, credentials, args);
}

namespace {
void DiscardLog(gpr_log_func_args*) {}
}  // namespace

void SilenceLibraryLogs() {
  gpr_set_log_function(DiscardLog);
#if GOOGLE_PROTOBUF_VERSION < 4022000  // later releases log through abseil instead
  google::protobuf::SetLogHandler(nullptr);
#endif
}

}  // namespace qob::protocol
