#include "vm/backends/terminal.h"

#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "vm/backends/break_signals.h"
#include "vm/backends/foreground_group.h"
#include "vm/devices/cp437.h"
#include "vm/backends/key_decoder.h"

namespace {

// Terminfo's names for the keys: plain capabilities and the extended ones of
// xterm-like entries (kUP5 is Ctrl-Up: suffix 2 Shift, 3 Alt, 5 Ctrl).
struct KeyCapability {
  const char* name;
  SpecialKey key;
  int mods;
};

constexpr KeyCapability key_capabilities[] = {
    {"kcuu1", SpecialKey::up, 0},       {"kcud1", SpecialKey::down, 0},     {"kcuf1", SpecialKey::right, 0},
    {"kcub1", SpecialKey::left, 0},     {"khome", SpecialKey::home, 0},     {"kend", SpecialKey::end, 0},
    {"kpp", SpecialKey::page_up, 0},    {"knp", SpecialKey::page_down, 0},  {"kich1", SpecialKey::insert, 0},
    {"kdch1", SpecialKey::del, 0},      {"kcbt", SpecialKey::tab, mod_shift}, {"kent", SpecialKey::enter, 0},
};

struct ExtendedKey {
  const char* stem;
  SpecialKey key;
};
constexpr ExtendedKey extended_keys[] = {
    {"kUP", SpecialKey::up},   {"kDN", SpecialKey::down}, {"kRIT", SpecialKey::right}, {"kLFT", SpecialKey::left},
    {"kHOM", SpecialKey::home}, {"kEND", SpecialKey::end}, {"kPRV", SpecialKey::page_up}, {"kNXT", SpecialKey::page_down},
    {"kIC", SpecialKey::insert}, {"kDC", SpecialKey::del},
};

}  // namespace

// term.h names every terminfo capability as a macro (tab, lines, ...), so it
// comes after everything that could clash with them.
#include <curses.h>
#include <term.h>

namespace {

constexpr int screen_columns = 80, screen_rows = 25;
constexpr Nanos frame_ns = 1'000'000'000 / 60;
constexpr std::size_t typed_limit = 4096;  // bytes taken from the terminal per call

// The PC's colour numbers 0-7 in curses order.
constexpr short pc_to_curses[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

enum class Colours { none, eight, sixteen };

// Pair 0 is the terminal's own. Sixteen colours use a pair for each of the
// 8 x 16 background and foreground colours; eight colours need none where
// text and background are equal (such text is shown in another colour), so
// 8 x 7 pairs fit the 64 of xterm, the Linux console and screen.
constexpr int sixteen_colour_pairs = 8 * 16, eight_colour_pairs = 8 * 7;

constexpr short eight_colour_pair(int fg, int bg) { return static_cast<short>(1 + bg * 7 + (fg < bg ? fg : fg - 1)); }

// What the fatal-signal path writes to put the terminal back, made ready
// at start-up because a signal handler may not build it.
struct EmergencyRestore {
  char bytes[512] = {};
  std::size_t length = 0;
  termios mode{};
  bool active = false;
  pid_t group_before = 0;  // the process group quillon left to show its window; 0: none left
} emergency;

volatile std::sig_atomic_t resized = 0;

void on_resize(int) { resized = 1; }

// The terminal sends the signals of its keys (Ctrl-C, the interrupt key) to
// its whole foreground group. A script that started quillon without exec is
// in quillon's group and would get them too, and end with them; so while
// quillon shows its window it is a group of its own, the foreground one.
// (A group leader is alone in its group as a shell's job, or cannot leave.)
void take_own_group() {
  const pid_t group = getpgrp();
  if (emergency.group_before != 0 || group == getpid() || tcgetpgrp(STDIN_FILENO) != group) return;
  if (setpgid(0, 0) != 0) return;
  emergency.group_before = group;
  make_foreground(STDIN_FILENO, getpid());
}

// Back into the group quillon came from, the foreground again: the shell
// that waits for it finds the terminal as it left it. Safe in a signal
// handler.
void give_group_back() {
  const pid_t group = emergency.group_before;
  if (group == 0) return;
  emergency.group_before = 0;
  const bool foreground = tcgetpgrp(STDIN_FILENO) == getpgrp();
  setpgid(0, group);
  if (foreground) make_foreground(STDIN_FILENO, group);
}

void emergency_restore() {
  if (!emergency.active) return;
  (void)!write(STDOUT_FILENO, emergency.bytes, emergency.length);
  tcsetattr(STDIN_FILENO, TCSANOW, &emergency.mode);
  give_group_back();
}

void add_capability(const char* name) {
  char* s = tigetstr(name);
  if (!s || s == reinterpret_cast<char*>(-1)) return;
  std::size_t n = std::strlen(s);
  if (emergency.length + n >= sizeof emergency.bytes) return;
  std::memcpy(emergency.bytes + emergency.length, s, n);
  emergency.length += n;
}

// xterm's meta-sends-escape (DEC mode 1036), so that Alt comes as an ESC
// prefix, and bracketed paste (mode 2004), so that a paste comes between
// markers and an ESC in it is text, never an Alt key.
constexpr char key_modes_on[] = "\x1B[?1036h\x1B[?2004h";
constexpr char key_modes_off[] = "\x1B[?1036l\x1B[?2004l";

void write_all(const char* s, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(STDOUT_FILENO, s, n);
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      return;
    }
    s += w;
    n -= static_cast<std::size_t>(w);
  }
}

void load_key_strings(KeyDecoder& d) {
  auto add = [&d](const char* name, SpecialKey k, int mods) {
    char* s = tigetstr(name);
    if (s && s != reinterpret_cast<char*>(-1)) key_decoder_add(d, s, k, mods);
  };
  for (const KeyCapability& c : key_capabilities) add(c.name, c.key, c.mods);
  // kf1-kf12, then (xterm) kf13-kf24 with Shift, kf25-kf36 Ctrl, kf49-kf60 Alt.
  constexpr int groups[][2] = {{0, 0}, {12, mod_shift}, {24, mod_ctrl}, {48, mod_alt}};
  for (const auto& g : groups)
    for (int i = 0; i < 12; ++i) {
      std::string name = "kf" + std::to_string(g[0] + i + 1);
      add(name.c_str(), static_cast<SpecialKey>(static_cast<int>(SpecialKey::f1) + i), g[1]);
    }
  constexpr std::pair<char, int> suffixes[] = {{'2', mod_shift}, {'3', mod_alt}, {'4', mod_shift | mod_alt},
                                               {'5', mod_ctrl}, {'6', mod_ctrl | mod_shift}, {'7', mod_ctrl | mod_alt}};
  for (const ExtendedKey& e : extended_keys) {
    add(e.stem, e.key, mod_shift);
    for (auto [suffix, mods] : suffixes) add((std::string(e.stem) + suffix).c_str(), e.key, mods);
  }
}

}  // namespace

struct Terminal {
  SCREEN* screen = nullptr;
  KeyDecoder decoder;
  std::array<std::uint8_t, screen_columns * screen_rows * 2> shown{};
  bool shown_valid = false;  // false: every cell is drawn at the next refresh
  bool small = false;        // the notice is up instead of the screen
  bool cursor_shown = false;
  bool gone = false;
  bool ascii_glyphs = false;
  Colours colours = Colours::none;
  Nanos last_draw = 0;
  std::vector<std::string> warnings;
  // The start-up probe's answer comes in with the typed keys; until it has
  // come (or probe_until has passed) input that may be its start is held.
  bool probe_pending = false;
  Nanos probe_until = 0;
  std::string probe_held;
  std::string typed_during_command;  // read before the pause after a host command
};

bool terminal_usable(std::string& error) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    error = "standard input and output are not a terminal (use --headless to run without one)";
    return false;
  }
  const char* term = std::getenv("TERM");
  int status = 0;
  if (!term || !*term || setupterm(nullptr, STDOUT_FILENO, &status) != OK) {
    error = std::string("the terminal type \"") + (term ? term : "") +
            "\" is not known to terminfo (set TERM, or use --headless)";
    return false;
  }
  char* cup = tigetstr("cup");
  bool addressable = cup && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  if (!addressable) {
    error = std::string("the terminal type \"") + term + "\" cannot place the cursor (use --headless)";
    return false;
  }
  return true;
}

// The start-up probe: a box line, then a request for the cursor position.
// A terminal that draws box characters two columns wide answers column 3
// instead of 2. The answer is read with the keys, so the start never waits
// for it; it is looked for during the first second.
constexpr char box_probe[] = "\r\xE2\x94\x80\x1B[6n";
constexpr Nanos probe_answer_ns = 1'000'000'000;

// The cursor position report ESC [ row ; column R at `at` in s: its length,
// 0 when there is none, or -1 when s ends in what may still become one.
static long position_report(const std::string& s, std::size_t at, int& column) {
  std::size_t i = at;
  if (i >= s.size()) return -1;
  if (s[i++] != '\x1B') return 0;
  if (i >= s.size()) return -1;
  if (s[i++] != '[') return 0;
  int numbers = 0;
  for (;;) {
    std::size_t start = i;
    int value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 5) value = value * 10 + (s[i++] - '0');
    if (i >= s.size()) return -1;
    if (i == start) return 0;
    ++numbers;
    if (numbers == 1 && s[i] == ';') {
      ++i;
      if (i >= s.size()) return -1;
      continue;
    }
    if (numbers == 2 && s[i] == 'R') {
      column = value;
      return static_cast<long>(i + 1 - at);
    }
    return 0;
  }
}

static void draw_in_ascii(Terminal& t) {
  t.ascii_glyphs = true;
  t.shown_valid = false;
  clearok(stdscr, TRUE);
  t.warnings.push_back(
      "this terminal draws box characters two columns wide, so the window was drawn in ASCII; "
      "set its ambiguous-width characters to narrow to see the frame.");
}

// Takes the probe's answer out of newly read input; returns what is typed.
static std::string take_probe_answer(Terminal& t, std::string_view input, Nanos now) {
  t.probe_held.append(input);
  std::string typed;
  std::string& s = t.probe_held;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\x1B') continue;
    int column = 0;
    long n = position_report(s, i, column);
    if (n > 0) {
      typed = s.substr(0, i) + s.substr(i + static_cast<std::size_t>(n));
      s.clear();
      t.probe_pending = false;
      if (column >= 3) draw_in_ascii(t);
      return typed;
    }
    if (n < 0 && now < t.probe_until) {
      typed = s.substr(0, i);
      s.erase(0, i);
      return typed;
    }
  }
  typed.swap(s);
  if (now >= t.probe_until) t.probe_pending = false;
  return typed;
}

Terminal* terminal_start(std::string& error) {
  std::setlocale(LC_CTYPE, "");
  bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  auto t = new Terminal;
  t->decoder.utf8 = utf8;
  t->ascii_glyphs = !utf8;

  tcgetattr(STDIN_FILENO, &emergency.mode);
  // Installed before curses starts, so that curses keeps its hands off it.
  struct sigaction a {};
  a.sa_handler = on_resize;
  sigemptyset(&a.sa_mask);
  a.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &a, nullptr);

  t->screen = newterm(nullptr, stdout, stdin);
  if (!t->screen) {
    error = "the terminal cannot be set up for full-screen use";
    delete t;
    return nullptr;
  }
  emergency.length = 0;
  add_capability("rmkx");
  add_capability("rmcup");
  add_capability("sgr0");
  add_capability("cnorm");
  std::memcpy(emergency.bytes + emergency.length, key_modes_off, sizeof key_modes_off - 1);
  emergency.length += sizeof key_modes_off - 1;
  emergency.active = true;
  break_set_emergency_restore(emergency_restore);
  take_own_group();

  cbreak();  // Ctrl-C stays a signal, so it works even while no tick reads the keyboard
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  typeahead(-1);
  curs_set(0);
  // Ctrl-S, Ctrl-Q, Ctrl-V and Ctrl-O are keys for the machine, not for the tty.
  // Ctrl-G, the interrupt key, comes as SIGQUIT, so that it reaches a kernel
  // that never reads the keyboard; the keys typed before it stay queued.
  // So does the monitor key, Ctrl-] (and Ctrl-5, which sends the same 0x1D),
  // as SIGTSTP: Ctrl-Z is then the key 0x1A, no stop of quillon.
  termios mode{};
  if (tcgetattr(STDIN_FILENO, &mode) == 0) {
    mode.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF));
    mode.c_lflag &= static_cast<tcflag_t>(~IEXTEN);
    mode.c_lflag |= NOFLSH;
    mode.c_cc[VQUIT] = 0x07;
    mode.c_cc[VSUSP] = 0x1D;
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    def_prog_mode();
  }
  write_all(key_modes_on, sizeof key_modes_on - 1);

  if (has_colors() && start_color() == OK) {
    if (COLORS >= 16 && COLOR_PAIRS > sixteen_colour_pairs) {
      t->colours = Colours::sixteen;
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg)
          init_pair(static_cast<short>(1 + bg * 16 + fg), static_cast<short>(pc_to_curses[fg & 7] + (fg & 8)),
                    pc_to_curses[bg]);
    } else if (COLORS >= 8 && COLOR_PAIRS > eight_colour_pairs) {
      t->colours = Colours::eight;
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 8; ++fg)
          if (fg != bg) init_pair(eight_colour_pair(fg, bg), pc_to_curses[fg], pc_to_curses[bg]);
    }
  }
  load_key_strings(t->decoder);
  if (utf8) {
    refresh();  // the alternate screen first, so the probe leaves no trace behind
    write_all(box_probe, sizeof box_probe - 1);
    t->probe_pending = true;
    t->probe_until = host_now() + probe_answer_ns;
  }
  clearok(stdscr, TRUE);
  return t;
}

// The colour pair and attributes of a PC attribute byte.
static void cell_style(const Terminal& t, std::uint8_t attribute, short& pair, attr_t& attrs) {
  int fg = attribute & 0x0F, bg = (attribute >> 4) & 0x07;  // bit 7 (blink) is not shown
  pair = 0;
  attrs = A_NORMAL;
  switch (t.colours) {
    case Colours::sixteen: pair = static_cast<short>(1 + bg * 16 + fg); break;
    case Colours::eight:
      if (fg & 8) attrs |= A_BOLD;
      fg &= 7;
      if (fg == bg) fg = bg == 7 ? 0 : 7;  // keep the text readable on its own colour
      pair = eight_colour_pair(fg, bg);
      break;
    case Colours::none:
      if (bg == 7) attrs |= A_REVERSE;
      if (attribute & 8) attrs |= A_BOLD;
      break;
  }
}

static void draw_cell(const Terminal& t, int row, int column, std::uint8_t ch, std::uint8_t attribute) {
  short pair = 0;
  attr_t attrs = A_NORMAL;
  cell_style(t, attribute, pair, attrs);
  wchar_t glyph[2] = {static_cast<wchar_t>(t.ascii_glyphs ? static_cast<unsigned char>(cp437_ascii[ch])
                                                          : (ch == 0 ? U' ' : cp437_unicode[ch])),
                      0};
  cchar_t cell;
  setcchar(&cell, glyph, attrs, pair, nullptr);
  mvadd_wch(row, column, &cell);
}

static void show_small_notice() {
  erase();
  attrset(A_NORMAL);
  mvaddstr(0, 0, "quillon needs a terminal of at least 80 x 25 characters;");
  mvprintw(1, 0, "this one has %d x %d. The machine keeps running:", COLS, LINES);
  mvaddstr(2, 0, "make the terminal larger to see its screen.");
  refresh();
}

void terminal_show(Terminal& t, const std::uint8_t* video, bool show_cursor, Nanos now, bool at_once) {
  if (t.gone) return;
  if (resized) {
    resized = 0;
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) resizeterm(ws.ws_row, ws.ws_col);
    t.shown_valid = false;
    t.small = false;
    clearok(stdscr, TRUE);
  }
  if (t.shown_valid && now - t.last_draw < frame_ns && !at_once) return;
  t.last_draw = now;
  if (LINES < screen_rows || COLS < screen_columns) {
    if (!t.small) show_small_notice();
    t.small = true;
    t.shown_valid = false;
    return;
  }
  if (t.small) {
    erase();
    t.small = false;
  }
  bool changed = !t.shown_valid;
  for (int i = 0; i < screen_columns * screen_rows; ++i) {
    std::uint8_t ch = video[2 * i], attribute = video[2 * i + 1];
    if (t.shown_valid && t.shown[2 * i] == ch && t.shown[2 * i + 1] == attribute) continue;
    draw_cell(t, i / screen_columns, i % screen_columns, ch, attribute);
    t.shown[2 * i] = ch;
    t.shown[2 * i + 1] = attribute;
    changed = true;
  }
  t.shown_valid = true;
  if (show_cursor != t.cursor_shown) {
    curs_set(show_cursor ? 1 : 0);
    t.cursor_shown = show_cursor;
    changed = true;
  }
  if (changed) {
    move(screen_rows - 1, 0);
    refresh();
  }
}

bool terminal_read_keys(Terminal& t, Nanos now, std::vector<PcKey>& keys) {
  if (t.gone) return false;
  if (!t.typed_during_command.empty()) {
    key_decoder_feed(t.decoder, t.typed_during_command, now, keys);
    t.typed_during_command.clear();
  }
  std::size_t taken = 0;
  for (;;) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int r = poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    if (!(p.revents & POLLIN)) {  // hang-up or error without data
      t.gone = true;
      return false;
    }
    char buf[256];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      t.gone = true;
      return false;
    }
    std::string_view input(buf, static_cast<std::size_t>(n));
    if (t.probe_pending) key_decoder_feed(t.decoder, take_probe_answer(t, input, now), now, keys);
    else key_decoder_feed(t.decoder, input, now, keys);
    taken += static_cast<std::size_t>(n);
    if (taken >= typed_limit) return true;
  }
  if (t.probe_pending && now >= t.probe_until) key_decoder_feed(t.decoder, take_probe_answer(t, {}, now), now, keys);
  key_decoder_idle(t.decoder, now, keys);
  return true;
}

bool terminal_wait_input(Terminal& t, int ms) {
  if (t.gone) return false;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

// The terminal's own screen, outside curses: cleared, the cursor at the top
// left, so that each command's output starts on a screen of its own.
static void clear_plain_screen() {
  const char* clear = tigetstr(const_cast<char*>("clear"));
  if (clear && clear != reinterpret_cast<char*>(-1)) write_all(clear, std::strlen(clear));
  else write_all("\r\n", 2);
}

void terminal_suspend(Terminal& t) {
  if (t.gone) return;
  write_all(key_modes_off, sizeof key_modes_off - 1);
  endwin();
  clear_plain_screen();
  // The command runs as part of the job that started quillon, as it did
  // before the window: a stop of it stops that job.
  give_group_back();
}

void terminal_pause(Terminal& t, const std::string& note) {
  if (t.gone) return;
  take_own_group();  // the pause is quillon's again, and so are the keys' signals
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  std::string prompt = "\r\n" + note + "\r\nPress a key to return to quillon. ";
  write_all(prompt.data(), prompt.size());
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  char buf[256];
  // What was typed while the command ran and it did not read is kept for
  // the machine; only a key pressed from now on ends the pause.
  for (pollfd p{STDIN_FILENO, POLLIN, 0}; t.typed_during_command.size() < typed_limit && poll(&p, 1, 0) > 0;) {
    ssize_t n = (p.revents & POLLIN) ? read(STDIN_FILENO, buf, sizeof buf) : 0;
    if (n <= 0) break;
    t.typed_during_command.append(buf, static_cast<std::size_t>(n));
  }
  for (;;) {
    if (break_signal() != 0) break;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int r = poll(&p, 1, 50);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    // End of input or a hang-up: the next read of the keys notices it.
    if (!(p.revents & POLLIN) || read(STDIN_FILENO, buf, sizeof buf) <= 0) break;
    // The rest of the key's sequence (cursor and function keys) follows at once.
    while (poll(&p, 1, 30) > 0 && (p.revents & POLLIN) && read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
    break;
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  // Read: the screen is left clean, for the next command or the end.
  clear_plain_screen();
}

void terminal_resume(Terminal& t) {
  if (t.gone) return;
  take_own_group();
  reset_prog_mode();
  write_all(key_modes_on, sizeof key_modes_on - 1);
  t.shown_valid = false;
  clearok(stdscr, TRUE);
  refresh();
  curs_set(t.cursor_shown ? 1 : 0);
}

std::vector<std::string> terminal_stop(Terminal* t) {
  if (!t) return {};
  std::vector<std::string> warnings = t->warnings;
  if (const std::size_t n = t->decoder.dropped_characters)
    warnings.push_back(std::to_string(n) + (n == 1 ? " typed character was" : " typed characters were") +
                       " dropped: code page 437 has no such character.");
  if (t->decoder.invalid_bytes > 0)
    warnings.push_back(std::to_string(t->decoder.invalid_bytes) +
                       " bytes from the terminal were no UTF-8 and were dropped");
  if (!t->gone) write_all(key_modes_off, sizeof key_modes_off - 1);
  curs_set(1);
  endwin();
  delscreen(t->screen);
  give_group_back();  // after the terminal's modes are back: outside the foreground, setting them would stop quillon
  emergency.active = false;
  break_set_emergency_restore(nullptr);
  signal(SIGWINCH, SIG_DFL);
  delete t;
  return warnings;
}
