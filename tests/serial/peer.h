// The remote station for end-to-end runs: socat makes a pseudo-terminal
// pair (tests/support), the built quillon runs a test kernel on one end
// (--com1) in a fresh directory, and the test talks on the other end.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "serial/free_port.h"
#include "support/files.h"
#include "support/process.h"
#include "support/socat_pair.h"

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

using support::spawn;

struct Peer {
  support::TempDir scratch{"quillon-serial"};
  fs::path dir = scratch.path;
  support::SocatPair pair;  // quillon's end is its line, the remote station's its fd
  pid_t quillon = -1;

  Peer() { connect(); }

  // Makes the pseudo-terminal pair (again, after unplug()) and opens our end.
  void connect() { pair.plug(dir / "a", dir / "b", dir / "socat.err"); }

  // The line goes away, as an unplugged adapter does.
  void unplug() { pair.unplug(); }

  ~Peer() {
    if (quillon > 0) {
      kill(quillon, SIGKILL);
      waitpid(quillon, nullptr, 0);
    }
    pair.unplug();
  }

  fs::path line() const { return dir / "a"; }

  // Writes the kernel and a QUILLON.CFG with `aux` as its port section, and
  // starts quillon with --com1 on our pseudo-terminal (or on `com1`) and `args`.
  void start(const std::vector<std::uint8_t>& kernel, const std::string& aux, std::vector<std::string> args,
             const std::string& com1 = "") {
    std::ofstream(dir / "K.BIN", std::ios::binary).write(reinterpret_cast<const char*>(kernel.data()),
                                                          static_cast<std::streamsize>(kernel.size()));
    std::ofstream(dir / "QUILLON.CFG", std::ios::binary) << "DESKTOP-KERNAL-BIN=K.BIN\r\n" << aux;
    args.insert(args.begin(), {IPS_BUILD_DIR "/vm/host/quillon", "--com1", com1.empty() ? line().string() : com1});
    quillon = spawn(args, dir, dir / "out.txt", dir / "err.txt");
  }

  // From now on the remote station talks on a TCP connection to the
  // loopback port that quillon listens on, not on the pseudo-terminal.
  bool call(int port) {
    const int c = connect_loopback(port);
    if (c < 0) return false;
    ::close(pair.fd);
    pair.fd = c;
    return true;
  }

  // Waits for quillon to end; returns its exit code, or -1 after the timeout.
  int wait_exit(int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 10) {
      int status = 0;
      if (waitpid(quillon, &status, WNOHANG) == quillon) {
        quillon = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  std::string text(const char* name) const { return support::read_file(dir / name); }

  void send(const Bytes& bytes) { pair.send(bytes); }

  // Reads exactly n bytes, or what came within the timeout.
  Bytes receive(std::size_t n, int timeout_ms = 10000) {
    Bytes got;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.size() < n) {
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
      if (left <= 0) break;
      pollfd p{pair.fd, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) break;
      std::uint8_t buf[4096];
      std::size_t want = n - got.size() < sizeof buf ? n - got.size() : sizeof buf;
      ssize_t r = read(pair.fd, buf, want);
      if (r <= 0) break;
      got.insert(got.end(), buf, buf + r);
    }
    return got;
  }
};

inline std::string aux_section(const std::string& settings, const std::string& rx = "", const std::string& tx = "") {
  std::string s = "AUX=1\r\nSETTINGS=" + settings + "\r\n";
  if (!rx.empty()) s += "RXFORMAT=" + rx + "\r\n";
  if (!tx.empty()) s += "TXFORMAT=" + tx + "\r\n";
  return s + "END\r\n";
}
