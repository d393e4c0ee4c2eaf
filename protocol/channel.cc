#include "protocol/channel.h"

#include <grpc/support/log.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/support/channel_arguments.h>

namespace protocol {

std::shared_ptr<grpc::Channel> OpenChannel(
    const std::string& target, std::shared_ptr<grpc::ChannelCredentials> credentials,
    const std::string& tlsServerName) {
  if (!credentials) credentials = grpc::InsecureChannelCredentials();
  grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(kMaxReceiveMessageBytes);
  args.SetMaxSendMessageSize(kMaxSendMessageBytes);
  if (!tlsServerName.empty()) args.SetSslTargetNameOverride(tlsServerName);
  return grpc::CreateCustomChannel(target, credentials, args);
}

namespace {
void DiscardLog(gpr_log_func_args*) {}
}  // namespace

void SilenceGrpcLog() { gpr_set_log_function(DiscardLog); }

}  // namespace protocol
