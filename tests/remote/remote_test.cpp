// The remote kernel and the operator end, end to end: built quillons on
// socat pseudo-terminal pairs, the test as the peer or between the two.
// Most cases run the remote with /NOBIOS, where a frame takes as long as its
// bytes take on the line (about 0.15 s at 38400 baud instead of 11 s), and a
// command block too (0.13 s, most of a frame); the operator end keeps the
// real tick, so its waits, and what it makes of a block's time on the line,
// are as on a PC. Every wait is bounded; the cases run side by side.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "remote/station.h"

namespace {

using remote_link::Bytes;
using remote_link::Frame;
using Result = remote_link::FrameReader::Result;
using namespace station;

constexpr int frame_deadline = 60;  // seconds: five real-time frame periods

bool any_row_has(const std::vector<std::string>& rows, std::size_t from, std::size_t to, const std::string& text) {
  for (std::size_t r = from; r < to && r < rows.size(); ++r)
    if (rows[r].find(text) != std::string::npos) return true;
  return false;
}

std::string screen_text(const std::vector<std::string>& rows) {
  std::string s;
  for (std::size_t r = 0; r < rows.size(); ++r) s += std::to_string(r) + "|" + rows[r] + "\n";
  return s;
}

std::string frame_text(const Frame& f) {
  std::ostringstream s;
  s << "frame " << f.counter << " accepted " << f.accepted << " refused " << f.refused << " errors " << f.errors
    << " depth " << f.depth << "\n";
  for (const std::string& r : f.rows) s << "|" << r << "\n";
  return s.str();
}

std::vector<std::int16_t> top(const Frame& f) {
  std::vector<std::int16_t> v;
  for (std::size_t k = 0; k < f.depth && k < 7; ++k) v.push_back(f.cells[k]);
  return v;
}

std::vector<std::string> words(const std::string& row) {
  std::istringstream in(row);
  return {std::istream_iterator<std::string>(in), {}};
}

struct RemoteOnly : ::testing::Test {
  TempDir tmp;
  PtyLine line;
  Station remote;
  Watch watch;

  virtual std::string keys() const { return ""; }
  virtual const Pace& pace() const { return fast; }

  void SetUp() override {
    line.plug(tmp.path, "remote");
    remote.start("remote", tmp.path / "remote", line.line, keys(), pace());
    watch.remote = &line;
  }

  // The next frame whose CRC is good and that satisfies `want`.
  Frame frame_where(const std::function<bool(const Frame&)>& want, const char* what) {
    std::optional<Frame> f =
        watch.until([&](const Result& r) { return r.crc_good && want(r.frame); }, frame_deadline);
    if (!f) {
      ADD_FAILURE() << "no frame with " << what << " came; quillon said:\n" << remote.log();
      return Frame{};
    }
    return *f;
  }
};

// Two frames in a row against the link's definition: sync, CRC, counters,
// the clock running, no error yet, the banner in the output rows, the fill
// byte and the pause between frames. The remote's clock counts ticks, so the
// period holds with /NOBIOS too.
TEST_F(RemoteOnly, FramesFollowTheLinkDefinition) {
  Frame first = frame_where([](const Frame&) { return true; }, "a good CRC");
  Frame second = frame_where([](const Frame&) { return true; }, "a good CRC");
  ASSERT_GE(watch.seen.size(), 2u);
  const Result& last = watch.seen.back();
  EXPECT_TRUE(last.crc_good);
  EXPECT_GE(last.bytes_before, 29u) << "the 29 pause ticks between frames";
  for (std::uint8_t b : last.before) EXPECT_EQ(b, 0) << "the fill byte";
  EXPECT_EQ(second.counter, static_cast<std::uint16_t>(first.counter + 1));
  for (const Frame* f : {&first, &second}) {
    EXPECT_EQ(f->accepted, 0);
    EXPECT_EQ(f->refused, 0);
    EXPECT_EQ(f->errors, 0);
    EXPECT_EQ(f->error_block, 0);
    EXPECT_EQ(f->error_offset, 0xFFFF);
    EXPECT_EQ(f->error_message, "");
    EXPECT_EQ(f->depth, 0);
    EXPECT_EQ(f->rows[0], "IPS remote kernel 1.0 for quillon");
    EXPECT_EQ(f->hundredths % 2, 0);
    EXPECT_LT(f->hundredths, 100);
    EXPECT_LT(f->seconds, 60);
    EXPECT_LT(f->minutes, 60);
    EXPECT_LT(f->hours, 24);
    for (std::int16_t c : f->cells) EXPECT_EQ(c, 0);
  }
  auto centis = [](const Frame& f) {
    return ((f.days * 24L + f.hours) * 60 + f.minutes) * 6000L + f.seconds * 100L + f.hundredths;
  };
  const long period = centis(second) - centis(first);
  EXPECT_GT(period, 1000) << "about 11 s of ticks from frame to frame";
  EXPECT_LT(period, 1200);
}

// Accepted blocks run as typed lines, errors included, and never stop the
// remote; a block with a wrong CRC right before a good one is refused and
// counted, and the good one still runs. An error is in the frame: which
// block, where in it, what.
TEST_F(RemoteOnly, RunsAcceptedBlocksAndCountsRefusedOnes) {
  frame_where([](const Frame&) { return true; }, "a good CRC");
  line.send(remote_link::command_block(": SQ DUP * ; 12 SQ . 1 2 3"));
  Frame f = frame_where([](const Frame& x) { return x.accepted == 1; }, "one block accepted");
  EXPECT_TRUE(f.shows("144")) << frame_text(f);
  EXPECT_EQ(top(f), (std::vector<std::int16_t>{3, 2, 1}));
  for (std::size_t k = 3; k < 7; ++k) EXPECT_EQ(f.cells[k], 0) << "cell " << k << " lies below the stack";
  EXPECT_EQ(f.refused, 0);
  EXPECT_EQ(f.errors, 0);

  Bytes bad = remote_link::command_block("99 98");
  bad[10] ^= 0x01;
  Bytes both = bad;
  Bytes good = remote_link::command_block("4 FOO 5");
  both.insert(both.end(), good.begin(), good.end());
  line.send(both);
  f = frame_where([](const Frame& x) { return x.accepted == 2 && x.refused == 1; }, "the bad block refused");
  EXPECT_TRUE(f.shows("FOO: unknown word")) << frame_text(f);
  EXPECT_EQ(f.rows[1], "144") << "the error on a row of its own: " << frame_text(f);
  EXPECT_EQ(f.rows[2], "FOO: unknown word") << frame_text(f);
  EXPECT_EQ(top(f), (std::vector<std::int16_t>{4, 3, 2, 1})) << "98 and 99 never ran; 5 came after the error";
  EXPECT_EQ(f.errors, 1);
  EXPECT_EQ(f.error_block, 2);
  EXPECT_EQ(f.error_offset, 2) << "FOO starts at the third character of the block";
  EXPECT_EQ(f.error_message, "unknown word");

  Bytes under = remote_link::command_block("DEL DEL DEL DEL DEL 7");
  Bytes after = remote_link::command_block("-6 5 - 8 9 10 11 12 13");
  under.insert(under.end(), after.begin(), after.end());
  line.send(under);
  f = frame_where([](const Frame& x) { return x.accepted == 4; }, "two more blocks accepted");
  EXPECT_TRUE(f.shows("DEL: stack underflow")) << frame_text(f);
  EXPECT_EQ(f.depth, 7);
  EXPECT_EQ(top(f), (std::vector<std::int16_t>{13, 12, 11, 10, 9, 8, -11}));
  EXPECT_EQ(f.refused, 1);
  EXPECT_EQ(f.errors, 2);
  EXPECT_EQ(f.error_block, 3);
  EXPECT_EQ(f.error_offset, 16) << "the fifth DEL";
  EXPECT_EQ(f.error_message, "stack underflow");
}

// Noise and a broken sync before a block; a block cut short by unplugging
// the line, whose rest never comes: the block after the line is back
// completes it and is refused, and the remote takes the next one.
TEST_F(RemoteOnly, RecoversFromNoiseACutBlockAndAnUnpluggedLine) {
  frame_where([](const Frame&) { return true; }, "a good CRC");
  std::mt19937 rng(5);
  Bytes noise;
  for (int i = 0; i < 700; ++i) {
    std::uint8_t b = static_cast<std::uint8_t>(rng());
    noise.push_back(b == 0x39 ? 0x00 : b);
  }
  noise.insert(noise.end(), {0x39, 0x15, 0xED, 0x39, 0x39, 0x15, 0x00});
  Bytes good = remote_link::command_block("11");
  noise.insert(noise.end(), good.begin(), good.end());
  line.send(noise);
  Frame f = frame_where([](const Frame& x) { return x.accepted == 1; }, "the block after the noise");
  EXPECT_EQ(top(f), (std::vector<std::int16_t>{11}));
  EXPECT_EQ(f.refused, 0);

  Bytes cut = remote_link::command_block("22");
  cut.resize(200);
  line.send(cut);
  std::this_thread::sleep_for(std::chrono::seconds(1));  // socat passes them on before it goes
  line.unplug();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  line.plug(tmp.path, "remote");
  watch.frames = remote_link::FrameReader{};
  frame_where([](const Frame&) { return true; }, "telemetry once the line is back");
  line.send(remote_link::command_block("33"));
  f = frame_where([](const Frame& x) { return x.refused >= 1; }, "the completed cut block refused");
  EXPECT_EQ(f.accepted, 1);
  line.send(remote_link::command_block("44"));
  f = frame_where([](const Frame& x) { return x.accepted == 2; }, "the next block accepted");
  EXPECT_EQ(top(f), (std::vector<std::int16_t>{44, 11}));
  EXPECT_EQ(f.refused, 1);
  EXPECT_TRUE(remote.running()) << remote.log();
}

// Lines typed at the remote run as on the desktop, between blocks, and show
// in the telemetry; an error in a typed line is counted with block 0.
struct RemoteTyped : RemoteOnly {
  std::string keys() const override { return "3 4 +\n: SQ DUP * ; 5 SQ .\nNIX\n"; }
};

TEST_F(RemoteTyped, TypedLinesRunAsOnTheDesktop) {
  Frame f = frame_where([](const Frame& x) { return x.shows("25") && x.errors == 1; }, "the typed lines' output");
  EXPECT_EQ(top(f), (std::vector<std::int16_t>{7}));
  EXPECT_EQ(f.accepted, 0);
  EXPECT_EQ(f.error_block, 0) << "a typed line";
  EXPECT_EQ(f.error_offset, 0xFFFF);
  EXPECT_EQ(f.error_message, "unknown word");
  // A block may load a file from the remote's directory, through the file words.
  std::ofstream(tmp.path / "remote" / "SQ.IPS") << "( squares )\n100\nSQ\n";
  line.send(remote_link::command_block("S\" SQ.IPS \" INCLUDE"));
  f = frame_where([](const Frame& x) { return x.accepted == 1; }, "a block after the typed lines");
  EXPECT_EQ(top(f), (std::vector<std::int16_t>{10000, 7}));
  const std::vector<std::string> s = remote.stop();
  ASSERT_EQ(s.size(), 16u);
  EXPECT_EQ(s[0], "S\" SQ.IPS \" INCLUDE") << "the last block in the upper half: " << screen_text(s);
  EXPECT_EQ(s[8].rfind("frames ", 0), 0u) << screen_text(s);
  EXPECT_NE(s[8].find("accepted 1   refused 0"), std::string::npos) << screen_text(s);
  EXPECT_EQ(words(s[10]), (std::vector<std::string>{"2:", "7", "10000"})) << screen_text(s);
  EXPECT_EQ(s[11], "25") << "output rows 1-3: " << screen_text(s);
  EXPECT_EQ(s[12], "NIX: unknown word") << screen_text(s);
}

// A source that counts itself: every line after the first adds one to N
// and its line number to S, so a line lost or run twice shows in the two.
// Line `bad` (when not 0) names a word the remote does not know.
struct CountFile {
  int lines;
  int bad = 0;
  std::vector<std::string> text() const {
    std::vector<std::string> t = {"0 VAR N 0 VAR S"};
    for (int k = 2; k <= lines; ++k)
      t.push_back(k == bad ? "NOSUCHWORD ( line " + std::to_string(k) + " )"
                           : "N @ 1 + N ! S @ " + std::to_string(k) + " + S ! ( line " + std::to_string(k) + " )");
    return t;
  }
  void write(const fs::path& p) const {
    std::ofstream f(p, std::ios::binary);
    for (const std::string& l : text()) f << l << "\r\n";
  }
  // The blocks as the operator end fills them: whole lines, a blank between.
  std::vector<std::vector<int>> blocks() const {
    std::vector<std::vector<int>> b;
    std::size_t len = 0;
    const std::vector<std::string> t = text();
    for (std::size_t k = 0; k < t.size(); ++k) {
      if (b.empty() || len + 1 + t[k].size() > remote_link::block_text) {
        b.push_back({});
        len = t[k].size();
      } else {
        len += 1 + t[k].size();
      }
      b.back().push_back(static_cast<int>(k + 1));
    }
    return b;
  }
};

struct Counts {
  int n = -1, s = -1;
  bool operator==(const Counts&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Counts& c) { return o << "N " << c.n << " S " << c.s; }

// What the lines from..to (numbers as in the file) add up to.
Counts ran(int from, int to) {
  Counts c{0, 0};
  for (int k = std::max(from, 2); k <= to; ++k) {
    ++c.n;
    c.s += k;
  }
  return c;
}

// Both ends, the test in the middle passing everything on.
struct BothEnds : ::testing::Test {
  TempDir tmp;
  PtyLine remote_line, operator_line;
  Station remote, operator_end;
  Watch watch;

  virtual const Pace& remote_pace() const { return fast; }
  virtual const Pace& operator_pace() const { return at_38400; }

  void SetUp() override {
    remote_line.plug(tmp.path, "remote");
    operator_line.plug(tmp.path, "operator");
    remote.start("remote", tmp.path / "remote", remote_line.line, "", remote_pace());
    watch.remote = &remote_line;
    fs::create_directories(tmp.path / "operator");
  }

  // The operator end starts in the middle of a frame: its first bytes are
  // the second half of one.
  void start_operator_mid_frame(const std::string& keys) {
    std::optional<Frame> f = watch.until([](const Result& r) { return r.crc_good; }, frame_deadline);
    ASSERT_TRUE(f) << remote.log();
    watch.pass_bytes(300, frame_deadline);  // past the pause and into the next frame
    watch.operator_end = &operator_line;
    operator_end.start("operator", tmp.path / "operator", operator_line.line, keys, operator_pace());
  }

  Frame frame_where(const std::function<bool(const Frame&)>& want, const char* what, int seconds = frame_deadline) {
    std::optional<Frame> f = watch.until([&](const Result& r) { return r.crc_good && want(r.frame); }, seconds);
    if (!f) {
      ADD_FAILURE() << "no frame with " << what << "; remote:\n" << remote.log() << "operator:\n"
                    << operator_end.log();
      return Frame{};
    }
    return *f;
  }

  // The shortest time from one frame to the next of four, as the test sees them.
  Clock::duration frame_period() {
    frame_where([](const Frame&) { return true; }, "a frame");
    Clock::duration shortest = Clock::duration::max();
    for (int k = 0; k < 4; ++k) {
      const auto a = Clock::now();
      frame_where([](const Frame&) { return true; }, "the next frame");
      shortest = std::min(shortest, Clock::now() - a);
    }
    return shortest;
  }

  // The operator end has had a few ticks for the frame that just ended;
  // then it stops, and the telemetry goes to it no more.
  std::vector<std::string> operator_screen() {
    watch.pass_for(std::chrono::milliseconds(300));
    watch.operator_end = nullptr;
    return operator_end.stop();
  }

  // N and S on the remote, asked by the test itself once the operator end
  // has stopped.
  Counts remote_counts() {
    const std::uint16_t before = watch.seen.empty() ? 0 : watch.seen.back().frame.accepted;
    remote_line.send(remote_link::command_block("N @ S @"));
    Frame f = frame_where([&](const Frame& x) { return x.accepted == before + 1; }, "the counts asked for");
    if (f.depth < 2) return {};
    return {f.cells[1], f.cells[0]};
  }

  // Until `n` blocks have gone on to the remote whole; whether they did.
  bool until_passed(std::size_t n, int seconds = frame_deadline) {
    const bool passed = watch.until_true([&] { return watch.blocks_passed.size() >= n; }, seconds);
    EXPECT_TRUE(passed) << watch.blocks_passed.size() << " blocks passed; operator:\n" << operator_end.log();
    return passed;
  }

  // Until the remote shows `n` blocks accepted.
  void until_accepted(std::uint16_t n) { frame_where([n](const Frame& x) { return x.accepted >= n; }, "the blocks accepted"); }
};

TEST_F(BothEnds, SendcmdRunsOnTheRemoteAndTheOperatorShowsItsTelemetry) {
  start_operator_mid_frame("S\" : SQ DUP * ; 12 SQ . -7 8 \" SENDCMD\n");
  Frame f = frame_where([](const Frame& x) { return x.accepted == 1; }, "the operator's block accepted");
  EXPECT_TRUE(f.shows("144")) << frame_text(f);
  EXPECT_EQ(f.refused, 0);
  ASSERT_EQ(watch.blocks_seen.size(), 1u);
  EXPECT_TRUE(watch.blocks_seen[0].crc_good);
  EXPECT_EQ(watch.blocks_seen[0].text, ": SQ DUP * ; 12 SQ . -7 8");
  EXPECT_EQ(top(f), (std::vector<std::int16_t>{8, -7}));
  frame_where([](const Frame&) { return true; }, "a frame more");

  const std::vector<std::string> s = operator_screen();
  ASSERT_EQ(s.size(), 16u);
  EXPECT_TRUE(any_row_has(s, 0, 7, "144")) << screen_text(s);
  EXPECT_EQ(s[0], "IPS remote kernel 1.0 for quillon") << screen_text(s);
  EXPECT_EQ(s[7].rfind("frame ", 0), 0u) << screen_text(s);
  EXPECT_NE(s[7].find("  accepted 1  refused 0  "), std::string::npos) << screen_text(s);
  EXPECT_EQ(words(s[8]), (std::vector<std::string>{"2:", "-7", "8"})) << "the remote's stack, top rightmost: "
                                                                       << screen_text(s);
  // Started in the middle of a frame, it found the next one: no bad frames.
  EXPECT_EQ(s[9].rfind("link up ", 0), 0u) << screen_text(s);
  EXPECT_NE(s[9].find("  bad 0  sent 1"), std::string::npos) << screen_text(s);
  EXPECT_EQ(s[10], "command accepted") << screen_text(s);
  EXPECT_EQ(s[12], "> : SQ DUP * ; 12 SQ . -7 8") << "the echo: " << screen_text(s);
}

// The session log: --transcript keeps the command's echo, each frame as
// the operator end decodes it, a bad frame marked, and the acknowledgement.
struct SessionLog : BothEnds {
  const Pace& operator_pace() const override { return log_pace; }
  Pace log_pace{{"--transcript", "log.txt"}, 38400};
};

TEST_F(SessionLog, KeepsTheFramesAndWhatBecameOfTheCommand) {
  start_operator_mid_frame("{wait:50}S\" 12 DUP * . \" SENDCMD\n");
  frame_where([](const Frame&) { return true; }, "a frame");
  Bytes bad = remote_link::command_block("no frame");  // sync and 512 bytes of anything
  bad.push_back(0);
  bad.push_back(0);
  bad[100] ^= 1;
  operator_line.send(bad);
  frame_where([](const Frame& x) { return x.accepted == 1; }, "the command accepted");
  frame_where([](const Frame&) { return true; }, "a frame more");
  operator_screen();
  const std::string log = read_file(tmp.path / "operator" / "log.txt");
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  EXPECT_TRUE(has("> 12 DUP * .")) << log;
  EXPECT_TRUE(has("bad frame")) << log;
  EXPECT_TRUE(has("command accepted")) << log;
  EXPECT_NE(log.find("  accepted 1  refused 0  "), std::string::npos) << log;
  EXPECT_GE(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("frame ", 0) == 0; }), 3)
      << log;
}

TEST_F(SessionLog, KeepsEachBlockOfAFile) {
  const CountFile file{25};
  file.write(tmp.path / "operator" / "COUNT.IPS");
  ASSERT_EQ(file.blocks().size(), 2u);
  start_operator_mid_frame("S\" COUNT.IPS \" SENDFILE\n");
  until_accepted(2);
  frame_where([](const Frame&) { return true; }, "a frame more");
  operator_screen();
  const std::string log = read_file(tmp.path / "operator" / "log.txt");
  for (const char* line : {"COUNT.IPS: block 1 of 2\n", "COUNT.IPS: block 2 of 2\n", "file sent, blocks: 2\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
  EXPECT_LT(log.find("block 1 of 2"), log.find("block 2 of 2")) << log;
}

// An error in a command comes back with the command; a command while one is
// on its way is refused.
TEST_F(BothEnds, CommandErrorsComeBackWithTheCommand) {
  start_operator_mid_frame("S\" 4 FOO 5 \" SENDCMD S\" 6 \" SENDCMD\n");
  Frame f = frame_where([](const Frame& x) { return x.accepted == 1; }, "the command accepted");
  EXPECT_EQ(f.errors, 1) << frame_text(f);
  frame_where([](const Frame&) { return true; }, "a frame more");
  std::vector<std::string> s = operator_screen();
  ASSERT_EQ(s.size(), 16u);
  EXPECT_EQ(s[12], "> 4 FOO 5  ! FOO: unknown word") << screen_text(s);
  EXPECT_EQ(s[10], s[12]) << "in the message row too: " << screen_text(s);
  ASSERT_EQ(watch.blocks_seen.size(), 1u) << "the second SENDCMD was refused";
}

// SENDLINE sends the rest of its line, quotes and all.
TEST_F(BothEnds, SendlineSendsTheRestOfItsLine) {
  start_operator_mid_frame("SENDLINE 4 S\" A\" DEL DEL 7 \n");
  Frame f = frame_where([](const Frame& x) { return x.accepted == 1; }, "the line accepted");
  ASSERT_EQ(watch.blocks_seen.size(), 1u);
  EXPECT_EQ(watch.blocks_seen[0].text, "4 S\" A\" DEL DEL 7");
  EXPECT_EQ(top(f), (std::vector<std::int16_t>{7, 4})) << frame_text(f);
}

// A source of forty lines goes over in blocks of whole lines; the second
// block is damaged on the way, refused and sent again.
TEST_F(BothEnds, SendfileOfFortyLinesArrivesWhole) {
  std::vector<std::string> lines = {"0 VAR SUM ( forty lines, sent block by block )"};
  for (int k = 2; k < 40; ++k)
    lines.push_back("SUM @ " + std::to_string(k) + " + SUM ! ( line " + std::to_string(k) + " of forty )");
  lines.push_back("SUM @ .");
  {
    std::ofstream src(tmp.path / "operator" / "FORTY.IPS", std::ios::binary);
    for (const std::string& l : lines) src << l << "\r\n";
  }
  watch.alter = [](std::size_t i, std::uint8_t& b) {
    if (i == remote_link::block_size + 40) b ^= 0x20;
    return true;
  };
  start_operator_mid_frame("S\" FORTY.IPS \" SENDFILE\n");
  Frame f = frame_where([](const Frame& x) { return x.shows("779"); }, "the file's sum");
  EXPECT_EQ(f.refused, 1) << frame_text(f);
  EXPECT_EQ(f.depth, 0) << frame_text(f);
  EXPECT_FALSE(f.shows("unknown")) << frame_text(f);

  // Every block holds whole lines, a blank between two, in order; the
  // damaged one went again unchanged.
  std::vector<std::string> texts;
  for (const auto& k : watch.blocks_seen) {
    EXPECT_TRUE(k.crc_good);
    if (texts.empty() || texts.back() != k.text) texts.push_back(k.text);
  }
  EXPECT_EQ(watch.blocks_seen.size(), texts.size() + 1) << "the refused block was sent again, once";
  std::size_t next = 0;
  for (const std::string& t : texts) {
    std::string expect;
    while (next < lines.size() && expect.size() + (expect.empty() ? 0 : 1) + lines[next].size() <= remote_link::block_text) {
      if (!expect.empty()) expect += ' ';
      expect += lines[next++];
    }
    EXPECT_EQ(t, expect);
  }
  EXPECT_EQ(next, lines.size());

  const std::vector<std::string> s = operator_screen();
  ASSERT_EQ(s.size(), 16u);
  EXPECT_TRUE(any_row_has(s, 0, 7, "779")) << screen_text(s);
  EXPECT_EQ(s[10], "file sent, blocks: " + std::to_string(texts.size())) << screen_text(s);
}

// A block that never arrives: frames built after it could have come show it
// neither accepted nor refused, and it goes again.
TEST_F(BothEnds, SendfileSendsALostBlockAgain) {
  std::ofstream(tmp.path / "operator" / "TWO.IPS", std::ios::binary) << ": CUBE DUP DUP * * ;\n5 CUBE .\n";
  watch.alter = [](std::size_t i, std::uint8_t&) { return i >= remote_link::block_size; };
  // A file open before it: SENDFILE's own file is not in slot 1.
  start_operator_mid_frame("0 S\" TWO.IPS \" FOPEN DEL S\" TWO.IPS \" SENDFILE\n");
  Frame f = frame_where([](const Frame& x) { return x.shows("125"); }, "the file's output");
  EXPECT_EQ(f.accepted, 1);
  EXPECT_EQ(f.refused, 0);
  ASSERT_EQ(watch.blocks_seen.size(), 2u);
  EXPECT_EQ(watch.blocks_seen[0].text, ": CUBE DUP DUP * * ; 5 CUBE .");
  EXPECT_EQ(watch.blocks_seen[1].text, watch.blocks_seen[0].text);
  frame_where([](const Frame&) { return true; }, "a frame more");
  const std::vector<std::string> s = operator_screen();
  ASSERT_EQ(s.size(), 16u);
  EXPECT_EQ(s[10], "file sent, blocks: 1") << screen_text(s);
}

// The line cut both ways, or only the telemetry, right after a block has
// reached the remote, for less than three frame periods: the operator end
// waits for telemetry and never sends the block again, so every line runs
// once; noise between the blocks changes nothing.
struct CutCase {
  const char* name;
  bool commands, telemetry;  // the directions cut
  bool noise;                // noise into the remote's line after each block
};

struct CutLine : BothEnds, ::testing::WithParamInterface<CutCase> {};

TEST_P(CutLine, EveryLineRunsOnce) {
  const CountFile file{90};
  file.write(tmp.path / "operator" / "COUNT.IPS");
  const std::size_t total = file.blocks().size();
  ASSERT_GE(total, 5u);
  const Clock::duration period = frame_period();
  start_operator_mid_frame("S\" COUNT.IPS \" SENDFILE\n");
  std::mt19937 rng(7);
  for (std::size_t k = 1; k < total; ++k) {
    ASSERT_TRUE(until_passed(k, 20));
    if (GetParam().noise) {
      Bytes noise;
      for (int i = 0; i < 300; ++i) noise.push_back(static_cast<std::uint8_t>(rng() % 0x39));
      noise.insert(noise.end(), {0x39, 0x15, 0xED, 0x39, 0x15, 0x00});
      remote_line.send(noise);
    }
    if (k == 2) {
      watch.cut_commands = GetParam().commands;
      watch.cut_telemetry = GetParam().telemetry;
      watch.pass_for(period * 3 / 2);
      watch.cut_commands = watch.cut_telemetry = false;
    }
  }
  until_accepted(static_cast<std::uint16_t>(total));
  frame_where([](const Frame&) { return true; }, "a frame more");
  const std::vector<std::string> s = operator_screen();
  ASSERT_EQ(s.size(), 16u);
  EXPECT_EQ(s[10], "file sent, blocks: " + std::to_string(total)) << screen_text(s);
  EXPECT_EQ(watch.blocks_seen.size(), total) << "no block went twice";
  EXPECT_EQ(remote_counts(), ran(2, file.lines));
}

INSTANTIATE_TEST_SUITE_P(Remote, CutLine,
                         ::testing::Values(CutCase{"both_ways", true, true, false},
                                           CutCase{"telemetry_only", false, true, false},
                                           CutCase{"noise_between_blocks", false, false, true}),
                         [](const auto& test) { return std::string(test.param.name); });

// Telemetry gone for good after block 2 has run: after three frame periods
// the operator end gives the file up and says how far it came; SENDFROM
// resumes at the block after the ones the remote ran, and every line runs
// once.
TEST_F(BothEnds, LostTelemetryAbandonsTheFileAndSendfromResumes) {
  const CountFile file{60};
  file.write(tmp.path / "operator" / "COUNT.IPS");
  const auto blocks = file.blocks();
  ASSERT_GE(blocks.size(), 4u);
  // A few frames first, for the operator end to measure their period.
  start_operator_mid_frame("{wait:300}S\" COUNT.IPS \" SENDFILE\n{wait:800}S\" COUNT.IPS \" 3 SENDFROM\n");
  ASSERT_TRUE(until_passed(2, 20));
  watch.cut_telemetry = true;
  until_accepted(2);
  // No block goes while nothing is heard, however long.
  watch.pass_for(std::chrono::seconds(5));
  EXPECT_EQ(watch.blocks_seen.size(), 2u) << "no block went again into the silence";
  watch.cut_telemetry = false;
  until_accepted(static_cast<std::uint16_t>(blocks.size()));
  frame_where([](const Frame&) { return true; }, "a frame more");
  const std::vector<std::string> s = operator_screen();
  ASSERT_EQ(s.size(), 16u);
  EXPECT_EQ(s[12], "COUNT.IPS: 1 of " + std::to_string(blocks.size()) + " blocks through, at line " +
                       std::to_string(blocks[1].front()))
      << screen_text(s);
  EXPECT_EQ(s[10], "file sent, blocks: " + std::to_string(blocks.size())) << screen_text(s);
  EXPECT_EQ(watch.blocks_seen.size(), blocks.size());
  EXPECT_EQ(remote_counts(), ran(2, file.lines));
}

// The remote restarts in the middle of the file: its frame counter goes back
// and its counts fall, and the operator end stops the file there, saying how
// many blocks got through.
TEST_F(BothEnds, ARemoteRestartStopsTheFile) {
  const CountFile file{90};
  file.write(tmp.path / "operator" / "COUNT.IPS");
  const std::size_t total = file.blocks().size();
  start_operator_mid_frame("S\" COUNT.IPS \" SENDFILE\n");
  until_accepted(3);
  remote.stop();
  remote_line.unplug();
  remote_line.plug(tmp.path, "remote");
  remote.start("remote", tmp.path / "remote-again", remote_line.line, "", remote_pace());
  watch.frames = remote_link::FrameReader{};
  frame_where([](const Frame& x) { return x.counter >= 3; }, "the new remote's frames");
  const std::size_t sent = watch.blocks_seen.size();
  watch.pass_for(std::chrono::seconds(1));
  EXPECT_EQ(watch.blocks_seen.size(), sent) << "nothing went after the restart was seen";
  const std::vector<std::string> s = operator_screen();
  ASSERT_EQ(s.size(), 16u);
  EXPECT_EQ(s[10], "remote restarted") << screen_text(s);
  EXPECT_EQ(s[12].rfind("COUNT.IPS: 3 of " + std::to_string(total) + " blocks through, at line ", 0), 0u)
      << screen_text(s);
}

// An error in the middle of a file stops it there: FILE:LINE: and the error
// in the operator's output and message row; the rest of that block and every
// block after it never run.
TEST_F(BothEnds, AnErrorInAFileStopsItAtItsLine) {
  const CountFile file{60, 30};
  file.write(tmp.path / "operator" / "COUNT.IPS");
  const auto blocks = file.blocks();
  std::size_t bad_block = 0;
  while (blocks[bad_block].back() < file.bad) ++bad_block;
  start_operator_mid_frame("S\" COUNT.IPS \" SENDFILE\n");
  Frame f = frame_where([](const Frame& x) { return x.errors == 1; }, "the error");
  EXPECT_EQ(f.error_block, bad_block + 1);
  EXPECT_EQ(f.error_message, "unknown word");
  frame_where([](const Frame&) { return true; }, "a frame more");
  watch.pass_for(std::chrono::seconds(1));
  EXPECT_EQ(watch.blocks_seen.size(), bad_block + 1) << "no block after the failed one";
  const std::vector<std::string> s = operator_screen();
  ASSERT_EQ(s.size(), 16u);
  EXPECT_EQ(s[10], "COUNT.IPS:30: NOSUCHWORD: unknown word") << screen_text(s);
  EXPECT_EQ(s[12], "COUNT.IPS: error in block " + std::to_string(bad_block + 1) + " of " +
                       std::to_string(blocks.size()))
      << screen_text(s);
  EXPECT_EQ(remote_counts(), ran(2, file.bad - 1));
}

// The operator end's keys keep to its input rows 14-15: Ctrl-End empties
// only them, Home goes to their start, and a failed line moves into the
// output, leaving the rows blank for the next line, as on the desktop.
TEST(OperatorKeys, KeepToTheOperatorsInputRows) {
  TempDir tmp;
  PtyLine line;
  line.plug(tmp.path, "operator");
  Station op;
  // At the real tick, ending by itself after 8 s.
  op.start("operator", tmp.path / "operator", line.line, "FOO\n1 2 +\n9 9{scan:75}3 4 +\n5 6{Home}7 {End}\n",
           Pace{{"--max-ticks", "400"}, 9600});
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (op.running() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::vector<std::string> s = op.stop();
  ASSERT_EQ(s.size(), 16u);
  EXPECT_EQ(words(s[11]), (std::vector<std::string>{"5:", "3", "7", "7", "5", "6"})) << screen_text(s);
  EXPECT_EQ(s[9].rfind("no frame yet", 0), 0u) << "the link row stays: " << screen_text(s);
  EXPECT_EQ(s[12], "FOO") << "the failed line in the output: " << screen_text(s);
  EXPECT_EQ(s[14], "") << screen_text(s);
  EXPECT_EQ(s[15], "") << screen_text(s);
}

// The operator end has the tools but not the session's words: INCLUDE loads
// an operator's own words from a file beside it, and WORDS is no word there.
// Enter on its empty input rows runs nothing and says nothing.
TEST(OperatorWords, IncludeLoadsOwnWordsAndWordsIsTheRemotes) {
  TempDir tmp;
  PtyLine line;
  line.plug(tmp.path, "operator");
  fs::create_directories(tmp.path / "operator");
  std::ofstream(tmp.path / "operator" / "MINE.IPS", std::ios::binary) << ": TWICE DUP + ;\r\n";
  Station op;
  op.start("operator", tmp.path / "operator", line.line, "S\" MINE.IPS \" INCLUDE 21 TWICE\nWORDS\n\n",
           Pace{{"--max-ticks", "250"}, 9600});
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (op.running() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::vector<std::string> s = op.stop();
  ASSERT_EQ(s.size(), 16u);
  EXPECT_EQ(words(s[11]), (std::vector<std::string>{"1:", "42"})) << screen_text(s);
  EXPECT_EQ(s[12], "WORDS") << "the failed line in the output: " << screen_text(s);
  EXPECT_EQ(s[10], "") << "the empty line after it: " << screen_text(s);
}

// The interrupt key and the return stack's floor stop a runaway word on the
// operator end too: the line after each runs (the output rows keep only the
// latest failed line).
TEST(OperatorWords, ARunawayWordIsStoppedAndTheNextLineRuns) {
  TempDir tmp;
  PtyLine line;
  line.plug(tmp.path, "operator");
  Station op;
  op.start("operator", tmp.path / "operator", line.line,
           ": L ANFANG 0 ENDE? ; L\n{wait:20}{Interrupt}: R RECURSE ; R\n3 4 +\n", Pace{{"--max-ticks", "250"}, 9600});
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (op.running() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::vector<std::string> s = op.stop();
  ASSERT_EQ(s.size(), 16u);
  EXPECT_EQ(s[12], ": R RECURSE ; R") << screen_text(s);
  EXPECT_EQ(words(s[11]), (std::vector<std::string>{"1:", "7"})) << screen_text(s);
}

// The pair over TCP on the loopback address, as docs/remote.md shows it:
// the remote listening, the operator end calling it.
TEST(TcpPair, SendcmdOverLoopbackTcp) {
  TempDir tmp;
  int port = 0;
  {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    close(fd);
  }
  const std::string where = "127.0.0.1:" + std::to_string(port);
  Station remote, op;
  remote.start("remote", tmp.path / "remote", "listen:" + where, "", fast);
  // The operator end calls once the remote listens: the port in state 0A
  // (LISTEN) in the kernel's table of TCP sockets.
  char hex[32];
  std::snprintf(hex, sizeof hex, ":%04X 00000000:0000 0A", port);
  const auto listening = Clock::now() + std::chrono::seconds(10);
  while (read_file("/proc/net/tcp").find(hex) == std::string::npos && Clock::now() < listening)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  op.start("operator", tmp.path / "operator", "tcp:" + where, "S\" : SQ DUP * ; 12 SQ . \" SENDCMD\n",
           Pace{{"--max-ticks", "400"}, 38400});
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (op.running() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::vector<std::string> s = op.stop();
  ASSERT_EQ(s.size(), 16u);
  EXPECT_TRUE(any_row_has(s, 0, 7, "144")) << screen_text(s) << op.log() << remote.log();
  EXPECT_NE(s[7].find("  accepted 1  refused 0  "), std::string::npos) << screen_text(s);
  EXPECT_EQ(s[10], "command accepted") << screen_text(s);
}

// SENDCMD and SENDFILE at the real tick: a frame period of about 11 s, one
// block a frame period. At 38400 baud a block takes 7 ticks of the remote's
// pause of 29; at the 9600 of docs/remote.md's pair it takes 27 of them,
// and one a little late, on a loaded machine, costs two frame periods.
struct RealTime : BothEnds {
  const Pace& remote_pace() const override { return at_38400; }
  const Pace& operator_pace() const override { return at_38400; }
};

TEST_F(RealTime, ABlockAFramePeriod) {
  const CountFile file{25};
  file.write(tmp.path / "operator" / "COUNT.IPS");
  ASSERT_EQ(file.blocks().size(), 2u);
  start_operator_mid_frame("S\" COUNT.IPS \" SENDFILE\n");
  ASSERT_TRUE(until_passed(1, 30));
  const std::uint16_t sent_at = watch.seen.back().frame.counter;
  Frame f = frame_where([](const Frame& x) { return x.accepted == 2; }, "both blocks", 60);
  EXPECT_LE(f.counter, sent_at + 2) << "each block shows in the frame after the one it followed";
  operator_screen();
  EXPECT_EQ(remote_counts(), ran(2, file.lines));
}

}  // namespace
