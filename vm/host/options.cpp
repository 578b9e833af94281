#include "vm/host/options.h"

#include <charconv>

const char* const quillon_version_line = "quillon " QUILLON_VERSION " build " QUILLON_BUILD;

const char* const quillon_help_text =
    "Usage: quillon [DOS switches] [options]\n"
    "Runs the IPS kernel that QUILLON.CFG in the current directory names.\n"
    "\n"
    "DOS switches: /NOBIOS /SETCLOCK /SHOWCLOCK /SLOWVIDEO /REMOTE /X\n"
    "\n"
    "Options:\n"
    "  --headless          no terminal: nothing is drawn and the real keyboard is\n"
    "                      not read; chosen automatically when standard input or\n"
    "                      standard output is not a terminal\n"
    "  --max-ticks N       after the services of the N-th tick the machine stops\n"
    "                      as after Alt-X: the shutdown runs, exit code 0\n"
    "  --dump-image FILE   when the interpreter loop has ended, write the 65536\n"
    "                      bytes of the Image to FILE, before the shutdown\n"
    "  --dump-video FILE   when the interpreter loop has ended, write the 4000\n"
    "                      bytes of the 80 x 25 video memory (character, attribute,\n"
    "                      row by row from the top left) to FILE, before the\n"
    "                      screen is cleared\n"
    "  --com1 DEV .. --com4 DEV\n"
    "                      attach serial port n to a host line: a serial device or\n"
    "                      pseudo-terminal path (opened for exclusive use),\n"
    "                      tcp:HOST:PORT (connect to a TCP server) or listen:PORT\n"
    "                      (wait for one TCP client on the loopback address;\n"
    "                      listen:ADDRESS:PORT binds ADDRESS). TCP carries raw\n"
    "                      bytes. The PC then has ports 1 to the highest n given\n"
    "  --keys FILE         type the key script FILE into the keyboard buffer before\n"
    "                      any real keystroke: UTF-8 text, a line feed is Enter,\n"
    "                      {Enter} {Esc} {Tab} {Bksp} {Left} {Right} {Up} {Down}\n"
    "                      {Home} {End} {PgUp} {PgDn} {Ins} {Del} {F1}..{F12}\n"
    "                      {Alt-A}..{Alt-Z} {Alt-0}..{Alt-9} name keys, {scan:HH}\n"
    "                      {char:HH} give codes, {wait:N} pauses N ticks, {{ is \"{\"\n"
    "  --help              show this text\n"
    "  --version           show the version\n"
    "\n"
    "A value follows its option as the next argument or after \"=\" (--max-ticks=50).\n"
    "\n"
    "File names are DOS names: \\ or / between directories, any letter case. A\n"
    "drive letter (C:\\IPS\\K.BIN) is the directory in QUILLON_DRIVE_C, or the\n"
    "current directory when that is not set.\n";

namespace {

enum class OptionKind { headless, max_ticks, dump_image, dump_video, com, keys, help, version };

struct OptionRow {
  const char* name;
  OptionKind kind;
  bool takes_value;
};

constexpr OptionRow option_table[] = {
    {"--headless", OptionKind::headless, false},     {"--max-ticks", OptionKind::max_ticks, true},
    {"--dump-image", OptionKind::dump_image, true},  {"--dump-video", OptionKind::dump_video, true},
    {"--com1", OptionKind::com, true},               {"--com2", OptionKind::com, true},
    {"--com3", OptionKind::com, true},               {"--com4", OptionKind::com, true},
    {"--keys", OptionKind::keys, true},
    {"--help", OptionKind::help, false},             {"--version", OptionKind::version, false},
};

bool parse_ticks(const std::string& text, std::uint64_t& ticks) {
  const char* end = text.data() + text.size();
  auto [ptr, err] = std::from_chars(text.data(), end, ticks);
  return err == std::errc() && ptr == end && ticks > 0;
}

}  // namespace

ParsedCommandLine parse_command_line(const std::vector<std::string>& args) {
  ParsedCommandLine p;
  auto bad = [&p](std::string why) {
    p.verdict = OptionsVerdict::bad;
    p.error = std::move(why);
    return p;
  };
  bool help = false, version = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string name = arg.substr(0, arg.find('='));
    const OptionRow* row = nullptr;
    for (const OptionRow& r : option_table)
      if (name == r.name) row = &r;
    if (!row) {
      p.switches.push_back(arg);
      if (arg.rfind("--", 0) == 0) p.unknown.push_back(arg);
      continue;
    }
    bool inline_value = name.size() < arg.size();
    std::string value;
    if (row->takes_value) {
      if (inline_value) value = arg.substr(name.size() + 1);
      else if (i + 1 < args.size()) value = args[++i];
      else return bad(name + " needs a value");
    } else if (inline_value) {
      return bad(name + " takes no value, but was given \"" + arg.substr(name.size() + 1) + "\"");
    }
    switch (row->kind) {
      case OptionKind::headless: p.options.headless = true; break;
      case OptionKind::help: help = true; break;
      case OptionKind::version: version = true; break;
      case OptionKind::max_ticks:
        if (!parse_ticks(value, p.options.max_ticks))
          return bad("--max-ticks needs a whole number of ticks from 1 up, not \"" + value + "\"");
        break;
      case OptionKind::com:
        if (value.empty()) return bad(name + " needs a device path, tcp:HOST:PORT or listen:PORT");
        p.options.com[static_cast<std::size_t>(name.back() - '1')] = value;
        break;
      case OptionKind::keys:
        if (value.empty()) return bad("--keys needs a file name");
        p.options.keys_file = value;
        break;
      case OptionKind::dump_image:
      case OptionKind::dump_video:
        if (value.empty()) return bad(name + " needs a file name");
        (row->kind == OptionKind::dump_image ? p.options.dump_image : p.options.dump_video) = value;
        break;
    }
  }
  if (help) p.verdict = OptionsVerdict::help;
  else if (version) p.verdict = OptionsVerdict::version;
  return p;
}
