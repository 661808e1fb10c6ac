// A scripted printer on the master side of a pseudo-terminal pair. It cuts what the host
// sends into DLE bytes and frames, and answers each with whatever the test's script says.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec/crc.h"

namespace testpeer {

constexpr char STX = 0x02, ETX = 0x03, ENQ = 0x05, ACK = 0x06, DLE = 0x10, NAK = 0x15, SYN = 0x16,
               CAN = 0x18;

// "%02x" CRC-8 over start, text and end: what the printer appends to a frame.
inline std::string crcText(const std::string& frame) {
  char out[3];
  snprintf(out, sizeof out, "%02x",
           crc8(reinterpret_cast<const unsigned char*>(frame.data()), frame.size()));
  return out;
}

inline std::string answerFrame(const std::string& answer, bool checksum = true) {
  std::string f = std::string(1, STX) + answer + ETX;
  return checksum ? f + crcText(f) : f;
}

struct Event {
  bool isDle;
  std::string command;  // the frame's text between start and end byte
  std::string crc;      // its checksum characters ("" without checksum)
};

class PtyPrinter {
 public:
  using Script = std::function<std::string(const Event&)>;

  explicit PtyPrinter(Script script, bool checksum = true)
      : script_(std::move(script)), checksum_(checksum) {
    char name[256];
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    path_ = name;
    termios t;
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    thread_ = std::thread([this] { run(); });
  }
  ~PtyPrinter() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  bool ok() const { return master_ >= 0; }
  std::string portName() const { return "com:" + path_; }
  int slave() const { return slave_; }  // the line's termios, as the host set it

  std::vector<Event> events() {
    settle();
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  int count(bool dle) {
    int n = 0;
    for (const Event& e : events()) n += e.isDle == dle;
    return n;
  }

 private:
  // The library returns once its bytes are written; on a loaded machine the reader may
  // not have seen them yet, so wait until the line is drained and the reader is idle.
  void settle() {
    for (int i = 0; i < 1000; ++i) {
      int pending = 0;
      if (ioctl(master_, FIONREAD, &pending) == 0 && pending == 0 && !busy_) return;
      usleep(5000);
    }
  }

  void run() {
    std::string frame;
    bool inFrame = false;
    size_t crcLeft = 0;
    while (!stop_) {
      pollfd pfd{master_, POLLIN, 0};
      if (poll(&pfd, 1, 10) <= 0) continue;
      busy_ = true;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) {
        busy_ = false;
        continue;
      }
      for (ssize_t i = 0; i < n; ++i) {
        char c = buf[i];
        if (crcLeft > 0) {
          frame += c;
          if (--crcLeft == 0) deliver(frame);
        } else if (inFrame) {
          frame += c;
          if (c == ETX) {
            inFrame = false;
            crcLeft = checksum_ ? 2 : 0;
            if (crcLeft == 0) deliver(frame);
          }
        } else if (c == STX) {
          inFrame = true;
          frame.assign(1, c);
        } else if (c == DLE) {
          deliver(std::string(1, DLE));
        }
      }
      busy_ = false;
    }
  }

  void deliver(const std::string& raw) {
    Event e{raw == std::string(1, DLE), {}, {}};
    if (!e.isDle) {
      size_t etx = raw.find(ETX);
      e.command = raw.substr(1, etx - 1);
      e.crc = raw.substr(etx + 1);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(e);
    }
    std::string reply = script_(e);
    size_t off = 0;
    while (off < reply.size() && !stop_) {
      ssize_t put = write(master_, reply.data() + off, reply.size() - off);
      if (put > 0) {
        off += static_cast<size_t>(put);
      } else {
        pollfd pfd{master_, POLLOUT, 0};
        poll(&pfd, 1, 10);
      }
    }
  }

  Script script_;
  bool checksum_;
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> busy_{false};
  std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace testpeer
