#include "tests/support/ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qob::testing {

BusyPort::BusyPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
  // Bound to port 0, the socket gets a port the system hands out, free until now.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
  EXPECT_EQ(listen(fd_, 1), 0);
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port_ = ntohs(address.sin_port);
  }
  EXPECT_NE(port_, 0);
}

BusyPort::~BusyPort() { close(fd_); }

// Once the listening socket is closed, nothing else holds the port and connections to it
// are refused.
int ClosedPort() { return BusyPort().port(); }

}  // namespace qob::testing
