// The configuration reader: line syntax, numbers, keys, port sections,
// switches and the kernel choice.
#include "vm/host/config.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "scratch.h"
#include "vm/machine.h"

namespace {

// The six fields that the configuration writes into a port record.
struct LineSettings {
  std::uint16_t baud;
  char parity;
  int data_bits, stop_bits, rx_format, tx_format;
  // Lets one EXPECT_EQ compare all six fields, so a field changed by mistake also shows up.
  bool operator==(const LineSettings&) const = default;
};

// Returns a copy, so a recorded open keeps its values when the port record changes later.
LineSettings line_settings(const PortRecord& p) {
  return {p.baud, p.parity, p.data_bits, p.stop_bits, p.rx_format, p.tx_format};
}

// What an untouched record must hold. Keep it in step with reset_line_settings, which writes the
// same six values.
const LineSettings port_defaults = {1200, 'N', 8, 1, 0, 0};

// Reading a configuration does not put port records back to their defaults, so a test that reads
// several texts into one port calls this between them.
void reset_line_settings(PortRecord& p) {
  p.baud = 1200, p.parity = 'N', p.data_bits = 8, p.stop_bits = 1, p.rx_format = 0, p.tx_format = 0;
}

// Two serial ports whose opens are recorded with the settings at that moment.
struct FakePorts {
  // Port n is records[n - 1]; ports count from 1.
  PortRecord records[2];
  std::vector<std::pair<int, LineSettings>> opened;
};
// The two hooks below are plain functions and carry no state of their own, so they find the
// current test's ports through this pointer. SetUp sets it and TearDown clears it.
FakePorts* fake = nullptr;

// Null tells the reader that there is no such port. fake_open does not check the number itself, so
// it relies on being called only for ports that have a record.
PortRecord* fake_record(Machine&, int n) { return n >= 1 && n <= 2 ? &fake->records[n - 1] : nullptr; }
void fake_open(Machine&, int n) { fake->opened.push_back({n, line_settings(fake->records[n - 1])}); }

class Config : public ::testing::Test {
 protected:
  std::unique_ptr<Machine> m = std::make_unique<Machine>();
  std::unique_ptr<FakePorts> owned_ports = std::make_unique<FakePorts>();
  FakePorts& ports = *owned_ports;
  // Refers into the machine, so it shows the outcome of the latest read; m has to be declared
  // before it.
  const Settings& s = m->settings;

  void SetUp() override {
    fake = &ports;
    m->serial.port_count = 2;
  }
  void TearDown() override { fake = nullptr; }

  // Parses text directly, without a file. Settings start from their defaults on every call, while
  // the port records and the list of opens carry over from one call to the next within a test.
  void read(const std::string& file, const std::vector<std::string>& switches = {}) {
    read_configuration_text(*m, file, switches, ConfigPorts{fake_record, fake_open});
  }
};


// The comment is cut off before the line is split, so "it's=no" leaves only the key IT. The first
// "=" divides key from value, and a later one belongs to the value. Outer blanks go and inner runs
// shrink to one: "desk   top.bin" becomes "DESK TOP.BIN".
TEST(SplitConfigLine, Table) {
  struct Case {
    std::string line, key, value;
  } cases[] = {
      {"  Desktop-Kernal-Bin =  c:\\ips\\desk   top.bin ' comment", "DESKTOP-KERNAL-BIN", "C:\\IPS\\DESK TOP.BIN"},
      {"", "", ""},
      {"      ", "", ""},
      {"' only a comment = yes", "", ""},
      {"nobios = true ' no BIOS wait", "NOBIOS", "TRUE"},
      {"NOBIOS", "NOBIOS", ""},
      {"a=b=c", "A", "B=C"},
      {"=value", "", "VALUE"},
      {"key=", "KEY", ""},
      {"OSCLI-CMD=C:\\COMMAND.COM 'shell", "OSCLI-CMD", "C:\\COMMAND.COM"},
      {"it's=no", "IT", ""},
      {"x  =   y    z  ", "X", "Y Z"},
      {"key\t=\tv", "KEY\t", "\tV"},  // tabs are no blanks
      {"\xe4=\xe4", "\xe4", "\xe4"},  // only a..z change case
  };
  for (const Case& c : cases) {
    ConfigLine l = split_config_line(c.line);
    EXPECT_EQ(l.key, c.key) << c.line;
    EXPECT_EQ(l.value, c.value) << c.line;
  }
}

// The text is read as a signed 32-bit number and its low 16 bits are kept: 65537 gives 1. Out of
// range gives 0 instead of wrapping, which -2147483649 shows, as its low bits would be 0xFFFF. "$"
// and "#" both mean hexadecimal, but after "#" an unknown digit, lower case included, counts as
// zero: "#1G" is 0x10.
TEST(ParseNumber, Table) {
  struct Case {
    std::string text;
    std::uint16_t value;
  } cases[] = {
      {"9600", 9600},      {"#2", 2},           {"$102", 258},       {"2x", 0},          {"", 0},
      {"#", 0},            {"#FF", 255},        {"#ff", 0},          {"#1G", 0x10},      {"#12345", 0x2345},
      {"   42", 42},       {"42 ", 0},          {"-1", 0xFFFF},      {"+7", 7},          {"$ff", 255},
      {"$", 0},            {"-", 0},            {"+", 0},            {"-$10", 0xFFF0},   {"65536", 0},
      {"65537", 1},        {"2147483647", 0xFFFF}, {"2147483648", 0}, {"-2147483648", 0}, {"-2147483649", 0},
      {"$7FFFFFFF", 0xFFFF}, {"$80000000", 0}, {"99999999999999999999", 0}, {"1 2", 0}, {" -5", 0xFFFB},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_number(c.text), c.value) << '"' << c.text << '"';
  // The low byte of the parsed number: 0x102 gives 2, 9600 is 0x2580 and gives 0x80, and -1 gives
  // 255.
  EXPECT_EQ(parse_small_number("$102"), 2);
  EXPECT_EQ(parse_small_number("9600"), 128);
  EXPECT_EQ(parse_small_number("-1"), 255);
}

// The whole text must be a number, or the result is 0; no leading part is used, so "1.2.3" is not
// 1.2. INF, NAN and 0X10, which the C library's strtod accepts, count as no number, and 1E999
// gives 0, not infinity. Leading blanks are allowed, trailing ones are not.
TEST(ParseReal, Table) {
  struct Case {
    std::string text;
    double value;
  } cases[] = {
      {"-5.5", -5.5}, {"five", 0.0}, {"5.", 5.0},  {".5", 0.5},   {"1E2", 100.0}, {"1e-1", 0.1},  {"+2.5", 2.5},
      {"  3", 3.0},   {"3 ", 0.0},   {".", 0.0},   {"E5", 0.0},   {"1E", 0.0},    {"1E+", 0.0},   {"--1", 0.0},
      {"+-1", 0.0},   {"1.2.3", 0.0}, {"INF", 0.0}, {"NAN", 0.0}, {"0X10", 0.0},  {"1E999", 0.0}, {"", 0.0},
      {"-0.25E1", -2.5}, {"12", 12.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(parse_real(c.text), c.value) << '"' << c.text << '"';
}

// use_bios_wait is the one switch that starts on, as NOBIOS turns it off. Empty text is not a
// missing file, so config_missing stays false.
TEST_F(Config, NoFileTextLeavesDefaults) {
  read("");
  EXPECT_TRUE(s.use_bios_wait);
  EXPECT_FALSE(s.set_clock || s.show_clock || s.slow_video || s.config_missing);
  EXPECT_EQ(s.kernel_choice, 0);
  EXPECT_EQ(s.utc_offset, 0.0);
  EXPECT_TRUE(s.kernel_path.empty() && s.desktop_kernel_path.empty() && s.oscli_command.empty());
}

TEST_F(Config, EveryKeyOutsideSections) {
  read("NOBIOS=TRUE\r\nsetclock=true\r\nShowClock = True\r\nSLOWVIDEO=TRUE\r\n"
       "DESKTOP-KERNAL-BIN=kernels\\desktop.bin\r\nREMOTE-KERNAL-BIN=r.bin\r\nIPSX-KERNAL-BIN=x.bin\r\n"
       "OSCLI-CMD=C:\\COMMAND.COM 'shell\r\nUTC-OFFSET=-5.5\r\nDEFAULT-KERNAL=1\r\n");
  EXPECT_FALSE(s.use_bios_wait);
  EXPECT_TRUE(s.set_clock && s.show_clock && s.slow_video);
  EXPECT_EQ(s.desktop_kernel_path, "KERNELS\\DESKTOP.BIN");
  EXPECT_EQ(s.remote_kernel_path, "R.BIN");
  EXPECT_EQ(s.ipsx_kernel_path, "X.BIN");
  EXPECT_EQ(s.oscli_command, "C:\\COMMAND.COM");
  EXPECT_DOUBLE_EQ(s.utc_offset, -5.5);
  EXPECT_EQ(s.kernel_choice, 1);
  // kernel_path is the path picked by kernel_choice; the three separate paths stay as read.
  EXPECT_EQ(s.kernel_path, "R.BIN");
}

TEST_F(Config, BooleansOnlyTurnOnWithTrue) {
  read("NOBIOS=FALSE\r\nNOBIOS\r\nSETCLOCK=YES\r\nSHOWCLOCK=1\r\n");
  EXPECT_TRUE(s.use_bios_wait);
  EXPECT_FALSE(s.set_clock || s.show_clock);
  // A later FALSE does not undo an earlier TRUE: only the word TRUE has an effect, and for NOBIOS
  // that effect is to clear use_bios_wait.
  read("NOBIOS=TRUE\r\nNOBIOS=FALSE\r\n");
  EXPECT_FALSE(s.use_bios_wait);
}

// SETTINGS, RXFORMAT, TXFORMAT and END mean something only after an AUX line. The valid line at
// the end shows that reading goes on past everything ignored.
TEST_F(Config, IgnoredLinesAndKeys) {
  read("\r\n     \r\n' comment\r\nUNKNOWN=1\r\nEND\r\nSETTINGS=9600\r\nRXFORMAT=P3BLK\r\nTXFORMAT=BLK\r\n"
       "nobios=true\r\n");
  EXPECT_FALSE(s.use_bios_wait);
  EXPECT_TRUE(ports.opened.empty());
  EXPECT_EQ(line_settings(ports.records[0]), port_defaults);
}

TEST_F(Config, LaterLinesOverrideEarlierOnes) {
  read("DESKTOP-KERNAL-BIN=a.bin\r\nDESKTOP-KERNAL-BIN=b.bin\r\nUTC-OFFSET=2\r\nUTC-OFFSET=five\r\n");
  EXPECT_EQ(s.kernel_path, "B.BIN");
  // The unreadable "five" still replaces the earlier 2, because it parses as 0.
  EXPECT_EQ(s.utc_offset, 0.0);
}

// Each read starts from the defaults, so the false set_clock in the last case is not spoiled by
// the reads before it that turned it on.
TEST_F(Config, LineEnds) {
  // CR alone ends a line; the last line needs no end.
  read("NOBIOS=TRUE\rSETCLOCK=TRUE");
  EXPECT_FALSE(s.use_bios_wait);
  EXPECT_TRUE(s.set_clock);
  // LF alone ends a line too, as in files edited on this host.
  read("NOBIOS=TRUE\nSETCLOCK=TRUE\n");
  EXPECT_FALSE(s.use_bios_wait);
  EXPECT_TRUE(s.set_clock);
  // CR LF is one line end; a further LF is an empty line.
  read("NOBIOS=TRUE\r\n\nSETCLOCK=TRUE\r\n");
  EXPECT_FALSE(s.use_bios_wait);
  EXPECT_TRUE(s.set_clock);
  // LF CR is two line ends.
  read("NOBIOS=TRUE\n\rSETCLOCK=TRUE");
  EXPECT_FALSE(s.use_bios_wait);
  EXPECT_TRUE(s.set_clock);
  // Ctrl-Z ends the file; the text before it on its line still counts.
  read("NOBIOS=TRUE\x1a\r\nSETCLOCK=TRUE\r\n");
  EXPECT_FALSE(s.use_bios_wait);
  EXPECT_FALSE(s.set_clock);
}

// The key with its "=" takes 19 characters, which leaves 236 for the path. The line is 300 long,
// so its last 45 are dropped, the XY marker among them. The dropped rest must not be taken for a
// line of its own, and the line after it must still count.
TEST_F(Config, OnlyTheFirst255CharactersOfALineCount) {
  std::string key = "DESKTOP-KERNAL-BIN=";
  std::string line = key + std::string(300 - key.size() - 2, 'a') + "XY";
  read(line + "\r\nNOBIOS=TRUE\r\n");
  EXPECT_EQ(s.desktop_kernel_path, std::string(255 - key.size(), 'A'));
  EXPECT_FALSE(s.use_bios_wait);
  // The same with LF line ends.
  read(key + std::string(300, 'b') + "\nNOBIOS=TRUE\n");
  EXPECT_EQ(s.desktop_kernel_path, std::string(255 - key.size(), 'B'));
  EXPECT_FALSE(s.use_bios_wait);
}

// The number is cut to its low byte, so $102 (258) chooses 2 and 257 chooses 1. A choice with no
// kernel of its own, such as 7, is kept as it is but takes the desktop path. Switches override the
// file, and the last one wins.
TEST_F(Config, KernelChoice) {
  struct Case {
    std::string line;
    std::vector<std::string> switches;
    int choice;
    std::string path;
  } cases[] = {
      {"", {}, 0, "D.BIN"},
      {"DEFAULT-KERNAL=1", {"/x"}, 2, "X.BIN"},
      {"DEFAULT-KERNAL=7", {}, 7, "D.BIN"},
      {"DEFAULT-KERNAL=#2", {}, 2, "X.BIN"},
      {"DEFAULT-KERNAL=$102", {}, 2, "X.BIN"},
      {"DEFAULT-KERNAL=2x", {}, 0, "D.BIN"},
      {"DEFAULT-KERNAL=257", {}, 1, "R.BIN"},
      {"", {"/REMOTE"}, 1, "R.BIN"},
      {"", {"/remote", "/X"}, 2, "X.BIN"},
      {"", {"/X", "/Remote"}, 1, "R.BIN"},
      {"DEFAULT-KERNAL=2", {"X", "--x", "/XX"}, 2, "X.BIN"},
  };
  for (const Case& c : cases) {
    read("DESKTOP-KERNAL-BIN=d.bin\r\nREMOTE-KERNAL-BIN=r.bin\r\nIPSX-KERNAL-BIN=x.bin\r\n" + c.line + "\r\n",
         c.switches);
    EXPECT_EQ(s.kernel_choice, c.choice) << c.line;
    EXPECT_EQ(s.kernel_path, c.path) << c.line;
  }
}

TEST_F(Config, SwitchesWinAndOnlySwitchOn) {
  read("", {"/nobios", "/SetClock", "/SHOWCLOCK", "/slowvideo"});
  EXPECT_FALSE(s.use_bios_wait);
  EXPECT_TRUE(s.set_clock && s.show_clock && s.slow_video);
  // None of the first three arguments matches a switch, and neither does "/nobios=false", since a
  // switch must match as a whole. NOBIOS therefore stays as the file set it.
  read("NOBIOS=TRUE\r\nSETCLOCK=TRUE\r\n", {"NOBIOS", "/FOO", "--headless", "/nobios=false"});
  EXPECT_FALSE(s.use_bios_wait);
  EXPECT_TRUE(s.set_clock);
  read("", {"/NOBIOS /SETCLOCK"});  // one argument, not two switches
  EXPECT_TRUE(s.use_bios_wait);
  EXPECT_FALSE(s.set_clock);
}

TEST_F(Config, PortSectionSetsTheRecordAndOpensAtEnd) {
  read("AUX=1\r\nSETTINGS=9600,e,7,2\r\nRXFORMAT=P3CMD\r\nTXFORMAT=BLK\r\nEND\r\n");
  ASSERT_EQ(ports.opened.size(), 1u);
  EXPECT_EQ(ports.opened[0].first, 1);
  // The snapshot already holds both formats, although their lines come after SETTINGS: the port is
  // opened at END, when the whole section has been applied.
  EXPECT_EQ(ports.opened[0].second, (LineSettings{9600, 'E', 7, 2, 4, 1}));
  EXPECT_EQ(line_settings(ports.records[1]), port_defaults);
}

// Each field takes the text up to the next comma. When no comma is left, the remaining text serves
// every further field: "9600" gives parity '9' and 128, its low byte, for both bit counts. In the
// last case the stop bits are read from "1,EXTRA", which is no number and gives 0. An empty parity
// becomes 'N'.
TEST_F(Config, SettingsValues) {
  struct Case {
    std::string value;
    std::uint16_t baud;
    char parity;
    int data, stop;
  } cases[] = {
      {"9600,e,7,2", 9600, 'E', 7, 2},
      {"9600", 9600, '9', 128, 128},  // every field read from the same text
      {"9600,,8,1", 9600, 'N', 8, 1},
      {" 19200 , O , 8 , 1 ", 19200, 'O', 8, 1},
      {"2400,N", 2400, 'N', 0, 0},
      {"", 0, 'N', 0, 0},
      {"300,ODD,5,1,extra", 300, 'O', 5, 0},
  };
  for (const Case& c : cases) {
    // There is no END here, so the values must reach the record as the SETTINGS line is read.
    read("AUX=2\r\nSETTINGS=" + c.value + "\r\n");
    EXPECT_EQ(line_settings(ports.records[1]), (LineSettings{c.baud, c.parity, c.data, c.stop, 0, 0})) << c.value;
    reset_line_settings(ports.records[1]);
  }
}

// The two directions accept different words: BLK counts only for sending and P3CMD only for
// receiving. Any other word sets 0, so the third case also wipes what the second left in the
// record.
TEST_F(Config, FormatValues) {
  struct Case {
    std::string rx, tx;
    int rx_format, tx_format;
  } cases[] = {
      {"P3BLK", "P3BLK", 2, 2}, {"P3CMD", "BLK", 4, 1}, {"BLK", "P3CMD", 0, 0}, {"p3cmd", "blk", 4, 1}, {"", "", 0, 0},
  };
  for (const Case& c : cases) {
    read("AUX=1\r\nRXFORMAT=" + c.rx + "\r\nTXFORMAT=" + c.tx + "\r\n");
    EXPECT_EQ(ports.records[0].rx_format, c.rx_format) << c.rx;
    EXPECT_EQ(ports.records[0].tx_format, c.tx_format) << c.tx;
  }
}

// Ports 3 and 0 lie just outside the two that exist. The SETTINGS lines below them must not land
// in another port's record.
TEST_F(Config, SectionForAMissingPortIsIgnored) {
  read("AUX=3\r\nSETTINGS=9600,E,7,2\r\nEND\r\nAUX=0\r\nSETTINGS=9600,E,7,2\r\nEND\r\n");
  EXPECT_TRUE(ports.opened.empty());
  EXPECT_EQ(line_settings(ports.records[0]), port_defaults);
  EXPECT_EQ(line_settings(ports.records[1]), port_defaults);
}

// Inside a section even AUX is ignored, so AUX=2 starts nothing and the single END closes port 1.
// Ordinary keys count again after it.
TEST_F(Config, KeysInsideASectionAreIgnored) {
  read("AUX=1\r\nSETCLOCK=TRUE\r\nAUX=2\r\nDESKTOP-KERNAL-BIN=k.bin\r\nEND\r\nSHOWCLOCK=TRUE\r\n");
  EXPECT_FALSE(s.set_clock);
  EXPECT_TRUE(s.desktop_kernel_path.empty());
  EXPECT_TRUE(s.show_clock);
  ASSERT_EQ(ports.opened.size(), 1u);
  EXPECT_EQ(ports.opened[0].first, 1);
}

TEST_F(Config, TwoSectionsForOnePortOpenItTwice) {
  read("AUX=1\r\nSETTINGS=9600,E,7,2\r\nEND\r\nAUX=1\r\nSETTINGS=4800\r\nEND\r\n");
  ASSERT_EQ(ports.opened.size(), 2u);
  EXPECT_EQ(ports.opened[0].second, (LineSettings{9600, 'E', 7, 2, 0, 0}));
  // 4800 is 0x12C0, whose low byte is 192; its first character becomes the parity.
  EXPECT_EQ(ports.opened[1].second, (LineSettings{4800, '4', 192, 192, 0, 0}));
}

// Values are written line by line but the open waits for END, so reaching the end of the text does
// not stand in for it.
TEST_F(Config, SectionWithoutEndKeepsItsValuesButIsNotOpened) {
  read("AUX=2\r\nSETTINGS=9600,E,7,2\r\nTXFORMAT=P3BLK");
  EXPECT_TRUE(ports.opened.empty());
  EXPECT_EQ(line_settings(ports.records[1]), (LineSettings{9600, 'E', 7, 2, 0, 2}));
}

// fake_record would still return a record for port 1, so it is port_count that decides here. The
// section is never entered, and SETCLOCK counts as an ordinary line, unlike inside a real section.
TEST_F(Config, WithoutSerialPortsNoSectionOpens) {
  m->serial.port_count = 0;
  read("AUX=1\r\nSETCLOCK=TRUE\r\nEND\r\n");
  EXPECT_TRUE(ports.opened.empty());
  EXPECT_TRUE(s.set_clock);
}

// These tests go through a real file, which is looked up in the current directory; each one
// therefore calls enter() before it reads.
class ConfigFile : public Scratch {
 protected:
  std::unique_ptr<Machine> m = std::make_unique<Machine>();
};

TEST_F(ConfigFile, ReadsQuillonCfgOfTheCurrentDirectory) {
  write_file(dir / "QUILLON.CFG", "DESKTOP-KERNAL-BIN=k.bin\r\nNOBIOS=TRUE\r\n");
  enter();
  read_configuration(*m, {"/X"});
  EXPECT_FALSE(m->settings.config_missing);
  EXPECT_FALSE(m->settings.use_bios_wait);
  EXPECT_EQ(m->settings.desktop_kernel_path, "K.BIN");
  EXPECT_EQ(m->settings.kernel_choice, 2);
  // The switch chose kernel 2, whose path was never given. The path then stays empty and does not
  // fall back to the desktop kernel.
  EXPECT_TRUE(m->settings.kernel_path.empty());
}

TEST_F(ConfigFile, FindsTheFileInAnyLetterCase) {
  write_file(dir / "quillon.cfg", "SETCLOCK=TRUE\r\n");
  enter();
  read_configuration(*m, {});
  EXPECT_FALSE(m->settings.config_missing);
  EXPECT_TRUE(m->settings.set_clock);
}

TEST_F(ConfigFile, MissingFileIsRememberedAndSwitchesStillApply) {
  enter();
  // Set beforehand to show that old settings are dropped even when there is no file to read.
  m->settings.show_clock = true;  // the reader starts from the defaults
  read_configuration(*m, {"/NOBIOS"});
  EXPECT_TRUE(m->settings.config_missing);
  EXPECT_FALSE(m->settings.use_bios_wait);
  EXPECT_FALSE(m->settings.show_clock);
  EXPECT_TRUE(m->settings.kernel_path.empty());
}

// Linux can open a directory for reading, so a successful open alone does not prove that the file
// is there.
TEST_F(ConfigFile, DirectoryNamedQuillonCfgIsNoFile) {
  fs::create_directory(dir / "QUILLON.CFG");
  enter();
  read_configuration(*m, {});
  EXPECT_TRUE(m->settings.config_missing);
}

TEST_F(ConfigFile, LargeFileIsReadAcrossChunks) {
  std::string text;
  while (text.size() < 20000) text += "' filler line of the configuration\r\n";
  // The only setting comes after some 20,000 bytes, so it is lost if reading stops early. The
  // filler lines are 36 bytes long, so line ends do not keep falling on chunk borders of a
  // power-of-two size.
  text += "SETCLOCK=TRUE\r\n";
  write_file(dir / "QUILLON.CFG", text);
  enter();
  read_configuration(*m, {});
  EXPECT_TRUE(m->settings.set_clock);
}

}  // namespace
