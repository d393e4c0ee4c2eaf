#pragma once
// A Query call's responses played back from memory, for the targets that read a stream.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <grpcpp/support/status.h>

#include "check.h"
#include "driver/detail/query_stream.h"

namespace qob::fuzz {

// The wire's end of a Query call: hands out the responses, then ends with `status`.
// Holds the harness to gRPC's rules for a reader: no Read after one that gave false,
// Finish once.
class PlaybackReader final : public qob::QueryReader {
 public:
  PlaybackReader(const std::vector<std::string>* messages, grpc::Status status)
      : messages_(messages), status_(std::move(status)) {}

  bool Read(qob::ResponseSlot* slot) override {
    FUZZ_CHECK(!ended_, "Read after the stream had ended");
    FUZZ_CHECK(!finished_, "Read after Finish");
    if (next_ < messages_->size()) {
      const std::string& message = (*messages_)[next_++];
      slot->bytes = message.size();
      slot->malformed = !slot->target->ParseFromString(message);
      return true;
    }
    ended_ = true;
    return false;
  }
  bool NextMessageSize(uint32_t* size) override {
    if (next_ >= messages_->size()) return false;
    *size = static_cast<uint32_t>((*messages_)[next_].size());
    return true;
  }
  grpc::Status Finish() override {
    FUZZ_CHECK(!finished_, "Finish called twice");
    finished_ = true;
    return status_;
  }
  void WaitForInitialMetadata() override {}

 private:
  const std::vector<std::string>* messages_;
  grpc::Status status_;
  size_t next_ = 0;
  bool ended_ = false;
  bool finished_ = false;
};

}  // namespace qob::fuzz
