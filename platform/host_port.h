#pragma once
// Network addresses of the form host:port or [ipv6-host]:port.

#include <string>
#include <string_view>

#include "platform/result.h"

namespace qob::platform {

struct HostPort {
  std::string host;
  std::string port;
};

// Splits "host:port", "[host]:port" or ":port"; a host without brackets may not contain
// ":". Errors name the address: "address 1.2.3.4: missing port in address".
Result<HostPort> SplitHostPort(std::string_view address);

}  // namespace qob::platform
