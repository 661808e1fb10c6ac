// Tiny text peers for the pipe and TCP links: a listening socket (ready as soon as it is
// constructed) and a thread that answers each received message as the test's script says.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testpeer {

struct Reply {
  std::vector<std::string> chunks;  // sent one by one, gapMs apart
  bool closeAfter = false;
  int gapMs = 30;
};

class TextPeer {
 public:
  using Script = std::function<Reply(const std::string&)>;

  // AF_UNIX SOCK_SEQPACKET at path.
  TextPeer(const std::string& path, Script script) : script_(std::move(script)) {
    listen_ = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    path_ = path;
    start(reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // TCP on 127.0.0.1, an ephemeral port (port()).
  explicit TextPeer(Script script) : script_(std::move(script)) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    start(reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~TextPeer() { stop(); }

  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) close(listen_);
    listen_ = -1;
    if (!path_.empty()) unlink(path_.c_str());
  }
  bool ok() const { return ok_; }
  int port() const { return port_; }
  std::vector<std::string> received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  int connections() const { return connections_; }
  // Waits (bounded) until the peer has hung up `n` connections in all.
  bool waitHungUp(int n) {
    for (int i = 0; i < 500 && hungUp_ < n; ++i) usleep(2000);
    return hungUp_ >= n;
  }

 private:
  void start(sockaddr* a, socklen_t len) {
    ok_ = listen_ >= 0 && bind(listen_, a, len) == 0 && listen(listen_, 4) == 0;
    if (ok_) thread_ = std::thread([this] { run(); });
  }

  bool waitReadable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 10) > 0) return true;
    }
    return false;
  }

  void run() {
    while (waitReadable(listen_)) {
      int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      ++connections_;
      serve(fd);
      close(fd);
      ++hungUp_;
    }
  }

  void serve(int fd) {
    while (waitReadable(fd)) {
      char buf[4096];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      std::string msg(buf, static_cast<size_t>(n));
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(msg);
      }
      Reply r = script_(msg);
      // Chunks stop when the client has gone, so a long trickle ends with it.
      for (size_t i = 0; i < r.chunks.size() && !stop_; ++i) {
        if (i > 0) usleep(static_cast<useconds_t>(r.gapMs) * 1000);
        if (send(fd, r.chunks[i].data(), r.chunks[i].size(), MSG_NOSIGNAL) < 0) return;
      }
      if (r.closeAfter) return;
    }
  }

  Script script_;
  int listen_ = -1;
  int port_ = 0;
  bool ok_ = false;
  std::string path_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> hungUp_{0};
  std::mutex mutex_;
  std::vector<std::string> received_;
};

}  // namespace testpeer
