#include "tests/support/recording_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qob::testing {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

}  // namespace

RecordingRelay::RecordingRelay(int target) : target_(target) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the system choose a free port, which getsockname then writes back into address.
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      pipe2(wake_, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "the relay cannot listen";
    return;
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

RecordingRelay::~RecordingRelay() {
  // The flag is set before the byte is written, so a thread woken by the pipe already sees it.
  // Nobody reads the byte, so the pipe stays readable for every thread that polls it.
  stopping_ = true;
  if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
  // The acceptor goes first: once it has ended, threads_ can no longer grow and is walked without
  // the lock.
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& thread : threads_) thread.join();
  for (int fd : {listener_, wake_[0], wake_[1]}) {
    if (fd >= 0) close(fd);
  }
}

std::string RecordingRelay::Recorded() const {
  std::lock_guard lock(mutex_);
  return recorded_;
}

void RecordingRelay::Accept() {
  for (;;) {
    pollfd waits[] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(waits, 2, -1) < 0 || stopping_) return;
    if ((waits[0].revents & POLLIN) == 0) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    threads_.emplace_back([this, client] { Relay(client); });
  }
}

// Copies both ways until either side closes or the relay stops.
void RecordingRelay::Relay(int client) {
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Loopback(target_);
  if (server >= 0 &&
      connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    char buffer[16384];
    for (bool open = true; open && !stopping_;) {
      pollfd waits[] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(waits, 3, -1) < 0) break;
      for (int side = 0; side < 2 && open; ++side) {
        // Any event leads to a read, not just POLLIN, so that a hangup or an error shows up as got
        // <= 0 and ends the loop.
        if (waits[side].revents == 0) continue;
        const ssize_t got = read(waits[side].fd, buffer, sizeof buffer);
        if (got <= 0) {
          open = false;
          break;
        }
        {
          // Recorded before it is passed on, so whatever a peer has received is already in
          // Recorded().
          std::lock_guard lock(mutex_);
          recorded_.append(buffer, static_cast<size_t>(got));
        }
        const int to = side == 0 ? server : client;
        // write may take only a part: with 16384 bytes read and 10000 written, the next round
        // sends 6384 from offset 10000.
        for (ssize_t sent = 0; sent < got && open;) {
          const ssize_t wrote = write(to, buffer + sent, static_cast<size_t>(got - sent));
          open = wrote > 0;
          sent += std::max<ssize_t>(wrote, 0);
        }
      }
    }
  }
  if (server >= 0) close(server);
  close(client);
}

}  // namespace qob::testing
