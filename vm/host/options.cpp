/*
 * Turns the command line into a ParsedCommandLine: a verdict, the options, and lists of the
 * arguments that are not options. One pass goes over the arguments, looking each up by name in a
 * constant table and then storing its value in a switch; what the table lacks is sorted into DOS
 * switch, program, kernel image, missing file or unknown word. Rules that span several options are
 * checked after the pass, so the order of options does not matter to them. The first fault ends
 * parsing with a message. The small parsers and file tests above it keep no state.
 */
#include "vm/host/options.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/text.h"
#include "vm/core/interp.h"
#include "vm/host/kernel_file.h"

// The two macros must expand to string literals: the compiler joins neighbouring literals into one
// string, so no code runs to build the line.
const char* const quillon_version_line = "quillon " QUILLON_VERSION " build " QUILLON_BUILD;

// Nothing ties this text to option_table, so a new option has to be written in both places.
const char* const quillon_help_text =
    "Usage: quillon [DOS switches] [options] [KERNEL-FILE] [FILE | -e TEXT]...\n"
    "       quillon --setup DIR\n"
    "Runs the IPS kernel that QUILLON.CFG in the current directory names, or the\n"
    "kernel image KERNEL-FILE with QUILLON.CFG's other settings (the defaults\n"
    "without one).\n"
    "\n"
    "Script mode: each FILE of IPS program text is loaded as INCLUDE loads a file,\n"
    "and each -e TEXT is typed as one line, in order; a program piped into standard\n"
    "input is typed line by line. Without QUILLON.CFG the installed desktop kernel\n"
    "runs them. Every output line goes to standard output, an error to standard\n"
    "error as FILE:LINE: message, and the run ends once the last line has run,\n"
    "with exit code 1 after an error; in a terminal the session stays open.\n"
    "  quillon sieve.ips | grep primes\n"
    "  echo \"6 times 7 is $(quillon -e '6 7 * . CR')\"\n"
    "  quillon broken.ips > out.txt; echo \"exit code $?\"\n"
    "\n"
    "DOS switches: /NOBIOS /SETCLOCK /SHOWCLOCK /SLOWVIDEO /REMOTE /X\n"
    "\n"
    "Options:\n"
    "  --setup DIR         make DIR a working directory: QUILLON.CFG, the kernels\n"
    "                      and the examples (files already there are kept)\n"
    "  --kernel FILE       run the kernel image FILE (a host path) instead of the\n"
    "                      kernel that QUILLON.CFG names; a missing QUILLON.CFG is\n"
    "                      then no error\n"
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
    "  --keys FILE         type the key script FILE (- for standard input) into the\n"
    "                      keyboard buffer before any real keystroke: UTF-8 text,\n"
    "                      a line feed is Enter, {Enter} {Esc} {Tab} {Bksp} {Left}\n"
    "                      {Right} {Up} {Down} {Home} {End} {PgUp} {PgDn} {Ins} {Del}\n"
    "                      {F1}..{F12} {Alt-A}..{Alt-Z} {Alt-0}..{Alt-9} name keys,\n"
    "                      {scan:HH} {char:HH} give codes, {wait:N} pauses N ticks,\n"
    "                      {{ is \"{\"\n"
    "  --input-start ADDR  the SCREEN address where the kernel's input begins, for\n"
    "                      PgUp, PgDn, Ctrl-End and the lines they recall (896,\n"
    "                      0x380 or #0380); without it, where the kernel first\n"
    "                      puts the cursor after the load\n"
    "  --until-idle        end the run (exit code 0) once the key script is typed and\n"
    "                      the kernel waits for input; with --max-ticks N, reaching\n"
    "                      tick N first ends it with exit code 124\n"
    "  --print-screen      after the run, write the IPS screen (16 rows of 64) as\n"
    "                      UTF-8 text to standard output; --print-screen=full\n"
    "                      writes the whole 80 x 25 screen\n"
    "  -e TEXT             script mode: type TEXT as one line (repeatable)\n"
    "  --transcript FILE   write every output line of the kernel to FILE as UTF-8\n"
    "                      text, however far the screen scrolled (also in a\n"
    "                      terminal); in script mode without a terminal they go to\n"
    "                      standard output unless --print-screen is given\n"
    "  --keep-going        script mode: an IPS error does not stop the script (the\n"
    "                      exit code is still 1)\n"
    "  --monitor           open the monitor before the first step: it shows the\n"
    "                      registers, both stacks with the words they lie in and\n"
    "                      the definition around ip, and steps, breaks and\n"
    "                      watches (h lists its commands); in the terminal it\n"
    "                      is drawn over the window, Ctrl-] opens it any time;\n"
    "                      with --headless its display goes to standard error\n"
    "                      and it reads its commands, one a line, from the key\n"
    "                      script\n"
    "  --break WORD        open the monitor when WORD (a name of the kernel's or\n"
    "                      its listing, or an address: 1234, 0x4D2 or #04D2) is\n"
    "                      entered, also once it is defined later (repeatable)\n"
    "  --trace FILE        write one line per executed word to FILE: ip, the word,\n"
    "                      the stack depth and the top cells\n"
    "  --trace-only WORD   trace only inside WORD and the words it calls\n"
    "  -h, --help          show this text\n"
    "  -V, -v, --version   show the version\n"
    "\n"
    "A value follows its option as the next argument or after \"=\" (--max-ticks=50).\n"
    "\n"
    "The file names of these options are host paths. Those in QUILLON.CFG and the\n"
    "kernel's own are DOS names: \\ or / between directories, any letter case. A\n"
    "drive letter (C:\\IPS\\K.BIN) is the directory in QUILLON_DRIVE_C, or the\n"
    "current directory when that is not set.\n"
    "\n"
    "Exit codes: 0 after a normal end, 1 after an IPS error in script mode, 255\n"
    "after Ctrl-C, 124 when --until-idle met the --max-ticks bound first, 2 for a\n"
    "bad command line (an unknown option, a file that is not there), otherwise the\n"
    "run-time error number (2 file not found, 103 no QUILLON.CFG, ...).\n";

namespace {

// Spellings with the same effect share a kind, as -h and --help do. The four serial options share
// com too; parse_command_line tells them apart by the digit that ends the name.
enum class OptionKind {
  headless, max_ticks, dump_image, dump_video, com, keys, kernel, print_screen, until_idle, setup, input_start, help,
  version, line, transcript, keep_going, monitor, break_at, trace, trace_only
};

enum class Value { none, needed, optional };  // optional: only after "="

// One accepted spelling: the exact name without any "=", what it means, and whether it takes a
// value. The lookup compares names with their letter case, which is how -V and -v come to have a
// row each.
struct OptionRow {
  const char* name;
  OptionKind kind;
  Value value;
};

// A row is enough for the name to be recognised and its value to be fetched, but a new kind also
// needs its case in the switch of parse_command_line, or the option is accepted and changes
// nothing.
constexpr OptionRow option_table[] = {
    {"--headless", OptionKind::headless, Value::none},       {"--max-ticks", OptionKind::max_ticks, Value::needed},
    {"--dump-image", OptionKind::dump_image, Value::needed}, {"--dump-video", OptionKind::dump_video, Value::needed},
    {"--com1", OptionKind::com, Value::needed},              {"--com2", OptionKind::com, Value::needed},
    {"--com3", OptionKind::com, Value::needed},              {"--com4", OptionKind::com, Value::needed},
    {"--keys", OptionKind::keys, Value::needed},             {"--kernel", OptionKind::kernel, Value::needed},
    {"--print-screen", OptionKind::print_screen, Value::optional},
    {"--until-idle", OptionKind::until_idle, Value::none},   {"--setup", OptionKind::setup, Value::needed},
    {"--input-start", OptionKind::input_start, Value::needed},
    {"--help", OptionKind::help, Value::none},               {"-h", OptionKind::help, Value::none},
    {"--version", OptionKind::version, Value::none},         {"-V", OptionKind::version, Value::none},
    {"-v", OptionKind::version, Value::none},
    {"-e", OptionKind::line, Value::needed},                 {"--transcript", OptionKind::transcript, Value::needed},
    {"--keep-going", OptionKind::keep_going, Value::none},
    {"--monitor", OptionKind::monitor, Value::none},         {"--break", OptionKind::break_at, Value::needed},
    {"--trace", OptionKind::trace, Value::needed},           {"--trace-only", OptionKind::trace_only, Value::needed},
};

// Entries must be in upper case, because is_dos_switch converts the argument to upper case before
// it compares.
constexpr const char* dos_switches[] = {"/NOBIOS", "/SETCLOCK", "/SHOWCLOCK", "/SLOWVIDEO", "/REMOTE", "/X"};

// Accepts only a decimal number that fills the whole text. "50" gives 50; "0", "-5", "12x", the
// empty text and a number beyond 64 bits are refused. Use ticks only when the result is true: for
// "12x" the 12 has been stored by the time the x is noticed.
bool parse_ticks(const std::string& text, std::uint64_t& ticks) {
  const char* end = text.data() + text.size();
  auto [ptr, err] = std::from_chars(text.data(), end, ticks);
  return err == std::errc() && ptr == end && ticks > 0;
}

// A SCREEN address: an address within the 1024-byte screen.
bool parse_screen_addr(const std::string& text, int& addr) {
  std::uint16_t a = 0;
  // 0x3FF is 1023, the last of the 1024 addresses, so "0x3FF" passes and "1024" does not. addr
  // keeps its old value on failure.
  if (!parse_address(text, a) || a > 0x3FF) return false;
  addr = a;
  return true;
}

}  // namespace

// Reads a 16-bit address, decimal unless a prefix says hexadecimal: "1234", "0x4D2" and "#04D2"
// all give 1234. It leaves a untouched when it returns false.
bool parse_address(const std::string& text, std::uint16_t& a) {
  int base = 10;
  std::size_t skip = 0;
  // The prefix is skipped by hand because from_chars does not take one, even in base 16. The comma
  // joins both assignments into the one statement that the if governs.
  if (text.rfind('#', 0) == 0) base = 16, skip = 1;
  else if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) base = 16, skip = 2;
  const char* begin = text.data() + skip;
  const char* end = text.data() + text.size();
  // Wider than the result on purpose of the range check: "65536" is read as 65536 and refused
  // below, where a 16-bit variable could not hold it for the comparison.
  unsigned v = 0;
  auto [ptr, err] = std::from_chars(begin, end, v, base);
  // begin == end catches a bare "#" or "0x" and the empty text. ptr != end catches leftovers:
  // "4D2" without a prefix is read in decimal, stops at the D and is refused.
  if (begin == end || err != std::errc() || ptr != end || v > 0xFFFF) return false;
  a = static_cast<std::uint16_t>(v);
  return true;
}

bool names_a_file(const std::string& arg) {
  std::error_code ec;
  // With an error code the call reports failure by returning false instead of throwing, so a
  // missing or unreachable path simply counts as no file. Directories and devices are not regular
  // files and give false as well.
  return std::filesystem::is_regular_file(arg, ec);
}

bool names_a_program(const std::string& arg) {
  std::ifstream in(arg, std::ios::binary);
  std::uint8_t head[4096];
  in.read(reinterpret_cast<char*>(head), sizeof head);
  // Only the first 4096 bytes are judged. A shorter file sets the stream's fail state, yet gcount
  // still tells how many bytes arrived, and only those are passed on; a file that cannot be opened
  // passes 0.
  return looks_like_source(head, static_cast<std::size_t>(in.gcount()));
}

namespace {

// A name the user meant as a file: a directory in it, or a kernel's or a
// program's extension.
bool looks_like_a_file_name(const std::string& arg) {
  // The search starts at the second character so that a leading slash alone does not make a path:
  // "/FOO" stays a possible switch, while "/tmp/k" and "dir/k" are taken for files. A start beyond
  // the end of a short argument just finds nothing.
  if (arg.find_first_of("/\\", 1) != std::string::npos) return true;
  const Text up = upper_case(arg);
  // The size test asks for at least one character before the extension, so ".BIN" by itself is not
  // a match.
  return up.size() > 4 && (up.ends_with(".BIN") || up.ends_with(".IPS"));
}

}  // namespace

// The whole argument must match, in any letter case: "/nobios" is a switch, "/NOBIOS=1" is not.
bool is_dos_switch(const std::string& arg) {
  const Text up = upper_case(arg);
  for (const char* sw : dos_switches)
    if (up == sw) return true;
  return false;
}

// args must start after the program's own name, since element 0 is parsed like the rest. The two
// function pointers answer the questions about files, so the parser itself never touches the disk;
// is_program is asked only about arguments that is_file has accepted.
ParsedCommandLine parse_command_line(const std::vector<std::string>& args, bool (*is_file)(const std::string&),
                                     bool (*is_program)(const std::string&)) {
  ParsedCommandLine p;
  // Returns a copy of p as filled so far, so that each fault can leave the function in one
  // statement.
  auto bad = [&p](std::string why) {
    p.verdict = OptionsVerdict::bad;
    p.error = std::move(why);
    return p;
  };
  bool help = false, version = false, kernel_option = false;
  std::string file_kernel;  // the first file argument
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Without "=" find gives npos and substr keeps the whole argument. An argument that is no
    // option may contain "=" too, so the branch below goes on with arg, not name.
    std::string name = arg.substr(0, arg.find('='));
    const OptionRow* row = nullptr;
    for (const OptionRow& r : option_table)
      if (name == r.name) row = &r;
    if (!row) {
      if (!arg.empty() && arg[0] == '-') return bad("unknown option " + arg);
      // Every argument outside the table is recorded here in its order, files and unknown words
      // included, before it is sorted further.
      p.switches.push_back(arg);
      // Tested before the file check, so a DOS switch stays one even if a file could be reached
      // under that name.
      if (is_dos_switch(arg)) continue;
      if (is_file(arg)) {
        // Programs join the script in command-line order. Of the other files the first becomes the
        // kernel candidate and later ones become extra kernels: for "a.bin b.bin", file_kernel is
        // a.bin and extra_kernels holds b.bin.
        if (is_program(arg)) p.options.script.push_back({true, arg});
        else (file_kernel.empty() ? file_kernel : p.extra_kernels.emplace_back()) = arg;
        continue;
      }
      // A probable path gets a message of its own; what remains is split by its leading slash into
      // unknown switches and unknown words, which are not a fault here.
      if (looks_like_a_file_name(arg)) return bad("no such file: " + arg);
      (arg.rfind('/', 0) == 0 ? p.unknown_switches : p.unknown).push_back(arg);
      continue;
    }
    bool inline_value = name.size() < arg.size();
    std::string value;
    // A needed value is the next argument whatever it looks like, so "--keys -" and "-e
    // --headless" take the second word as the value, and ++i keeps the loop from parsing it again.
    // An optional value never does this: in "--print-screen full" the word full is parsed as an
    // argument by itself.
    if (row->value != Value::none) {
      if (inline_value) value = arg.substr(name.size() + 1);
      else if (row->value == Value::optional) value.clear();
      else if (i + 1 < args.size()) value = args[++i];
      else return bad(name + " needs a value");
    } else if (inline_value) {
      return bad(name + " takes no value, but was given \"" + arg.substr(name.size() + 1) + "\"");
    }
    switch (row->kind) {
      case OptionKind::headless: p.options.headless = true; break;
      case OptionKind::until_idle: p.options.until_idle = true; break;
      case OptionKind::print_screen:
        // inline_value, not an empty value, decides here, so "--print-screen=" is refused rather
        // than read as the plain form.
        if (!inline_value) p.options.print_screen = PrintScreen::ips;
        else if (value == "full") p.options.print_screen = PrintScreen::full;
        else return bad("--print-screen takes no value or \"full\", not \"" + value + "\"");
        break;
      case OptionKind::kernel:
        if (value.empty()) return bad("--kernel needs a file name");
        p.options.kernel_file = value;
        kernel_option = true;
        break;
      case OptionKind::setup:
        // An empty setup_dir means "not given" when the verdict is chosen at the end, so an empty
        // name must not get through.
        if (value.empty()) return bad("--setup needs a directory name");
        p.options.setup_dir = value;
        break;
      // Shares one list with the program files, where false marks text to type and true a path, so
      // "a.ips -e TEXT b.ips" keeps its order. Empty text is allowed.
      case OptionKind::line: p.options.script.push_back({false, value}); break;
      case OptionKind::transcript:
        if (value.empty()) return bad("--transcript needs a file name");
        p.options.transcript_file = value;
        break;
      case OptionKind::keep_going: p.options.keep_going = true; break;
      case OptionKind::monitor: p.options.monitor = true; break;
      case OptionKind::break_at:
        if (value.empty()) return bad("--break needs a word: a name or an address");
        // Kept as text and added to the earlier ones; whether it is a name or an address is not
        // decided here.
        p.options.breaks.push_back(value);
        break;
      case OptionKind::trace:
        if (value.empty()) return bad("--trace needs a file name");
        p.options.trace_file = value;
        break;
      case OptionKind::trace_only:
        if (value.empty()) return bad("--trace-only needs a word: a name or an address");
        p.options.trace_only = value;
        break;
      case OptionKind::help: help = true; break;
      case OptionKind::version: version = true; break;
      case OptionKind::max_ticks:
        if (!parse_ticks(value, p.options.max_ticks))
          return bad("--max-ticks needs a whole number of ticks from 1 up, not \"" + value + "\"");
        break;
      case OptionKind::input_start:
        if (!parse_screen_addr(value, p.options.input_start))
          return bad("--input-start needs a SCREEN address from 0 to 1023 (896, 0x380 or #0380), not \"" + value +
                     "\"");
        break;
      case OptionKind::com:
        if (value.empty()) return bad(name + " needs a device path, tcp:HOST:PORT or listen:PORT");
        // "--com3" gives '3' - '1' = 2. The table admits only the digits 1 to 4, which keeps the
        // index within 0 to 3. The digit is taken from name because arg may end in an inline
        // value.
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
  // Checked only now because --trace may stand after --trace-only.
  if (!p.options.trace_only.empty() && p.options.trace_file.empty())
    return bad("--trace-only " + p.options.trace_only + " needs --trace FILE, the file the lines go to");
  // --kernel wins over a file argument, which then counts as a further one.
  if (!file_kernel.empty()) {
    // It goes to the front because it came before the other files: "a.bin b.bin --kernel k.bin"
    // runs k.bin and leaves a.bin, b.bin as extras in that order.
    if (kernel_option) p.extra_kernels.insert(p.extra_kernels.begin(), file_kernel);
    else p.options.kernel_file = file_kernel;
  }
  // Help wins over version, and version over setup. A fault anywhere on the line has already
  // returned, so "--help --nope" reports the unknown option. If none of the three applies, the
  // verdict keeps its initial value.
  if (help) p.verdict = OptionsVerdict::help;
  else if (version) p.verdict = OptionsVerdict::version;
  else if (!p.options.setup_dir.empty()) p.verdict = OptionsVerdict::setup;
  return p;
}
