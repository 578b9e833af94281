// A pseudo-terminal pair made by socat, as a serial line between quillon and
// the test: quillon opens `line` (a link to one end), the test holds the
// other end, `ours`, raw and open for reading and writing. The links go
// with the pair: left behind they would name freed pseudo-terminals that
// the system gives to the next pair made, maybe another test's.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/process.h"

namespace support {

struct SocatPair {
  std::filesystem::path line, ours;
  pid_t socat = -1;
  int fd = -1;  // the test's end

  SocatPair() = default;
  SocatPair(const SocatPair&) = delete;
  SocatPair& operator=(const SocatPair&) = delete;
  ~SocatPair() { unplug(); }

  // Makes the pair (again, after unplug()) with links at line_path and
  // ours_path; socat's messages go to log. A failure is the test's, named.
  bool plug(const std::filesystem::path& line_path, const std::filesystem::path& ours_path,
            const std::filesystem::path& log) {
    line = line_path;
    ours = ours_path;
    std::error_code ec;
    std::filesystem::remove(line, ec);
    std::filesystem::remove(ours, ec);
    if (!std::filesystem::exists("/usr/bin/socat")) {
      ADD_FAILURE() << "socat is missing: install the Debian package socat";
      return false;
    }
    const std::string a = "pty,raw,echo=0,link=" + line.string(), b = "pty,raw,echo=0,link=" + ours.string();
    socat = spawn({"socat", a, b}, {}, log);
    // socat makes both links within milliseconds; ten seconds is a fault.
    for (int i = 0; i < 1000 && !(std::filesystem::exists(line, ec) && std::filesystem::exists(ours, ec)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fd = ::open(ours.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
      ADD_FAILURE() << "socat made no pseudo-terminal " << ours << " within 10 s";
      return false;
    }
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    return true;
  }

  // Writes all of bytes to the test's end.
  void send(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) {
        ADD_FAILURE() << "write to the pseudo-terminal " << ours << " failed";
        return;
      }
      done += static_cast<std::size_t>(n);
    }
  }

  // The line goes away, as an unplugged adapter does.
  void unplug() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (socat > 0) {
      ::kill(socat, SIGKILL);
      ::waitpid(socat, nullptr, 0);
    }
    socat = -1;
    std::error_code ec;
    if (!line.empty()) std::filesystem::remove(line, ec);
    if (!ours.empty()) std::filesystem::remove(ours, ec);
  }
};

}  // namespace support
