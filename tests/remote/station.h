// Built quillons on the remote kernel and the operator end, joined through
// socat pseudo-terminal pairs to the test, which watches the telemetry and
// the command blocks and can pass them on between the two, change them or
// cut the line.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "remote/link.h"
#include "support/files.h"
#include "support/ips_screen.h"
#include "support/process.h"
#include "support/socat_pair.h"

namespace station {

namespace fs = std::filesystem;
using remote_link::Bytes;
using Clock = std::chrono::steady_clock;

inline const fs::path build_dir = IPS_BUILD_DIR;
inline const fs::path quillon = build_dir / "vm/host/quillon";

using support::read_file;
using support::spawn;
using support::TempDir;

// A socat pseudo-terminal pair: quillon opens `line`, the test holds the
// other end; both links are named after the station in the directory.
struct PtyLine : support::SocatPair {
  void plug(const fs::path& dir, const std::string& name) {
    SocatPair::plug(dir / (name + "-line"), dir / (name + "-test"), dir / (name + "-socat.log"));
  }
};

// How a station runs: its DOS switches (/NOBIOS ticks as fast as the machine
// runs, so a frame takes as long as its bytes take on the line, and so does
// a command block: 516 bytes arrive over 516 of such a remote's ticks, most
// of a frame) and the bit rate of its port, in place of the run directory's
// 9600.
struct Pace {
  std::vector<std::string> switches;
  int baud = 9600;
};
inline const Pace real_time{};
inline const Pace fast{{"/NOBIOS"}, 38400};
inline const Pace fast_9600{{"/NOBIOS"}, 9600};
inline const Pace at_38400{{}, 38400};

// quillon in a copy of a run directory of the build (run/remote or
// run/operator), on a pseudo-terminal line, with an optional key script.
struct Station {
  fs::path dir;
  pid_t pid = -1;

  void start(const std::string& run, const fs::path& dir_, const fs::path& line, const std::string& keys = "",
             const Pace& pace = real_time) {
    dir = dir_;
    fs::create_directories(dir);
    for (const auto& e : fs::directory_iterator(build_dir / "run" / run))
      if (e.is_regular_file()) fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
    if (pace.baud != 9600) {
      std::string cfg = read_file(dir / "QUILLON.CFG");
      const std::string from = "SETTINGS = 9600,", to = "SETTINGS = " + std::to_string(pace.baud) + ",";
      const std::size_t at = cfg.find(from);
      if (at == std::string::npos) ADD_FAILURE() << "no SETTINGS = 9600 in " << run << "/QUILLON.CFG";
      else cfg.replace(at, from.size(), to);
      std::ofstream(dir / "QUILLON.CFG", std::ios::binary) << cfg;
    }
    std::vector<std::string> args = {quillon.string()};
    args.insert(args.end(), pace.switches.begin(), pace.switches.end());
    args.insert(args.end(), {"--headless", "--com1", line.string(), "--dump-image", "image.bin"});
    if (!keys.empty()) {
      std::ofstream(dir / "keys.txt", std::ios::binary) << keys;
      args.insert(args.end(), {"--keys", "keys.txt"});
    }
    pid = spawn(args, dir, dir / "quillon.log");
  }

  bool running() {
    if (pid <= 0) return false;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return false;
    }
    return true;
  }

  // Ends the run as SIGTERM does (the Image dump is written) and gives the
  // IPS screen, 16 rows with bit 7 cleared.
  std::vector<std::string> stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
      pid = -1;
    }
    const support::Screen screen{read_file(dir / "image.bin")};
    std::vector<std::string> rows;
    for (int r = 0; r < 16 && screen.bytes.size() >= 1024; ++r) rows.push_back(screen.trimmed_row(r));
    return rows;
  }

  std::string log() const { return read_file(dir / "quillon.log"); }

  ~Station() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// The test between the remote's line and, when there is one, the operator
// end's: telemetry read from the remote (and passed on to the operator end),
// command blocks read from the operator end (passed on to the remote, or
// changed on the way by `alter`).
struct Watch {
  PtyLine* remote = nullptr;
  PtyLine* operator_end = nullptr;
  remote_link::FrameReader frames;
  remote_link::BlockReader blocks, passed;
  std::vector<remote_link::FrameReader::Result> seen;
  std::vector<remote_link::BlockReader::Block> blocks_seen;   // as the operator end sent them
  std::vector<remote_link::BlockReader::Block> blocks_passed; // whole, as they went on to the remote
  // While set, the bytes of that direction are lost, as on a cut line.
  bool cut_commands = false, cut_telemetry = false;
  std::size_t telemetry_bytes = 0;  // bytes from the remote so far
  std::size_t command_bytes = 0;    // bytes from the operator end so far
  // A command byte on its way: may change it, and says whether it goes on.
  std::function<bool(std::size_t index, std::uint8_t& byte)> alter;

  // Moves bytes until `done` is true of the newest frame or the time is up;
  // gives that frame. A deadline, not a pace: the loop ends on the condition.
  std::optional<remote_link::Frame> until(const std::function<bool(const remote_link::FrameReader::Result&)>& done, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      std::optional<remote_link::FrameReader::Result> r = step(100);
      if (r && done(*r)) return r->frame;
    }
    return std::nullopt;
  }

  // Moves bytes until n more have come from the remote.
  void pass_bytes(std::size_t n, int seconds) {
    const std::size_t target = telemetry_bytes + n;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (telemetry_bytes < target && Clock::now() < end) step(100);
  }

  // Moves bytes for the given time.
  void pass_for(Clock::duration d) {
    const auto end = Clock::now() + d;
    while (Clock::now() < end) step(20);
  }

  // Moves bytes until `done` holds or the time is up; says whether it held.
  bool until_true(const std::function<bool()>& done, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      if (done()) return true;
      step(20);
    }
    return done();
  }

  std::optional<remote_link::FrameReader::Result> step(int timeout_ms) {
    pollfd p[2] = {{remote ? remote->fd : -1, POLLIN, 0}, {operator_end ? operator_end->fd : -1, POLLIN, 0}};
    if (poll(p, 2, timeout_ms) <= 0) return std::nullopt;
    std::optional<remote_link::FrameReader::Result> last;
    std::uint8_t buf[1024];
    if (p[1].fd >= 0 && (p[1].revents & POLLIN)) {
      ssize_t n = read(p[1].fd, buf, sizeof buf);
      Bytes on;
      for (ssize_t i = 0; i < n; ++i) {
        if (auto k = blocks.feed(buf[i])) blocks_seen.push_back(*k);
        if (!cut_commands && (!alter || alter(command_bytes, buf[i]))) {
          on.push_back(buf[i]);
          if (auto k = passed.feed(buf[i])) blocks_passed.push_back(*k);
        }
        ++command_bytes;
      }
      if (!on.empty() && remote && remote->fd >= 0) remote->send(on);
    }
    if (p[0].fd >= 0 && (p[0].revents & POLLIN)) {
      ssize_t n = read(p[0].fd, buf, sizeof buf);
      for (ssize_t i = 0; i < n; ++i) {
        if (auto r = frames.feed(buf[i])) {
          seen.push_back(*r);
          last = r;
        }
      }
      if (n > 0) telemetry_bytes += static_cast<std::size_t>(n);
      if (n > 0 && !cut_telemetry && operator_end && operator_end->fd >= 0) operator_end->send(Bytes(buf, buf + n));
    }
    return last;
  }
};

}  // namespace station
