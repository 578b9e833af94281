// A real terminal for a test: one tmux server of its own (a socket in the
// test's directory), a window of the size asked for running a plain shell
// with the prompt "READY$ " or a command of the test's as its program, keys
// sent with send-keys and the screen read with capture-pane. Every wait is
// bounded and says what did not come.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/files.h"

namespace support {

inline bool have_tmux() { return shell("command -v tmux >/dev/null 2>&1").status == 0; }

// The window: its size, the environment of its program beside PATH and
// TERM, the program (empty: the shell with the prompt; else a command line
// for bash), and the socket's name in the directory (a test that starts a
// server again after ending one takes a new name: a new server on the old
// socket could meet the old one still going away).
struct TmuxWindow {
  int columns = 100;
  int rows = 30;
  std::string env = "LANG=C.UTF-8";
  std::string command;
  std::string socket = "tmux.sock";
};

struct Tmux {
  fs::path dir;
  std::string socket;
  explicit Tmux(const fs::path& d, int columns = 100, int rows = 30, const std::string& env = "LANG=C.UTF-8")
      : Tmux(d, TmuxWindow{columns, rows, env, "", "tmux.sock"}) {}
  Tmux(const fs::path& d, const TmuxWindow& w) : dir(d), socket((d / w.socket).string()) {
    const char* path = std::getenv("PATH");
    const std::string program = w.command.empty() ? "PS1='READY$ ' sh" : "bash -c " + quoted(w.command);
    run("-f /dev/null new-session -d -s t -x " + std::to_string(w.columns) + " -y " + std::to_string(w.rows) + " " +
        quoted("env -i " + quoted(std::string("PATH=") + (path ? path : "/usr/bin:/bin")) +
               " TERM=tmux-256color " + w.env + " " + program));
    run("set-option -t t status off");
  }
  ~Tmux() { run("kill-server"); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // A tmux command on this server, run in dir; its output.
  std::string run(const std::string& args) const {
    return shell("cd " + quoted(dir.string()) + " && tmux -S " + quoted(socket) + " " + args + " 2>&1").output;
  }
  void keys(const std::string& args) const { run("send-keys -t t " + args); }
  // The screen as text; with escapes, with its colours and attributes.
  std::string screen(bool escapes = false) const { return run(escapes ? "capture-pane -e -p -t t" : "capture-pane -p -t t"); }
  // Waits up to ms milliseconds for the screen to show text.
  bool wait_for(const std::string& text, int ms = 10000) const {
    for (int waited = 0; waited < ms; waited += 50) {
      if (screen().find(text) != std::string::npos) return true;
      ::usleep(50'000);
    }
    return false;
  }
};

}  // namespace support
