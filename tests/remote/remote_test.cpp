// The remote kernel and the operator end, end to end: built quillons on
// socat pseudo-terminal pairs, the test as the peer or between the two.
// A frame takes about 11 s, so each case waits on frames with generous
// deadlines; the cases run side by side.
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

constexpr int frame_deadline = 60;  // seconds: five frame periods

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
  s << "frame " << f.counter << " accepted " << f.accepted << " refused " << f.refused << " depth " << f.depth << "\n";
  for (const std::string& r : f.rows) s << "|" << r << "\n";
  return s.str();
}

std::vector<std::int16_t> top(const Frame& f) {
  std::vector<std::int16_t> v;
  for (std::size_t k = 0; k < f.depth && k < 7; ++k) v.push_back(f.cells[k]);
  return v;
}

struct RemoteOnly : ::testing::Test {
  TempDir tmp;
  PtyLine line;
  Station remote;
  Watch watch;

  virtual std::string keys() const { return ""; }

  void SetUp() override {
    line.plug(tmp.path, "remote");
    remote.start("remote", tmp.path / "remote", line.line, keys());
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
// the clock running, reserved bytes zero, the banner in the output rows,
// the fill byte and the pause between frames.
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
    EXPECT_EQ(f->depth, 0);
    EXPECT_TRUE(f->reserved_bytes_zero());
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
// counted, and the good one still runs.
TEST_F(RemoteOnly, RunsAcceptedBlocksAndCountsRefusedOnes) {
  frame_where([](const Frame&) { return true; }, "a good CRC");
  line.send(remote_link::command_block(": SQ DUP * ; 12 SQ . 1 2 3"));
  Frame f = frame_where([](const Frame& x) { return x.accepted == 1; }, "one block accepted");
  EXPECT_TRUE(f.shows("144")) << frame_text(f);
  EXPECT_EQ(top(f), (std::vector<std::int16_t>{3, 2, 1}));
  for (std::size_t k = 3; k < 7; ++k) EXPECT_EQ(f.cells[k], 0) << "cell " << k << " lies below the stack";
  EXPECT_EQ(f.refused, 0);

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

  Bytes under = remote_link::command_block("DEL DEL DEL DEL DEL 7");
  Bytes after = remote_link::command_block("-6 5 - 8 9 10 11 12 13");
  under.insert(under.end(), after.begin(), after.end());
  line.send(under);
  f = frame_where([](const Frame& x) { return x.accepted == 4; }, "two more blocks accepted");
  EXPECT_TRUE(f.shows("DEL: stack underflow")) << frame_text(f);
  EXPECT_EQ(f.depth, 7);
  EXPECT_EQ(top(f), (std::vector<std::int16_t>{13, 12, 11, 10, 9, 8, -11}));
  EXPECT_EQ(f.refused, 1);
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
// in the telemetry; a line with an error stays in the input rows.
struct RemoteTyped : RemoteOnly {
  std::string keys() const override { return "3 4 +\n: SQ DUP * ; 5 SQ .\n"; }
};

TEST_F(RemoteTyped, TypedLinesRunAsOnTheDesktop) {
  Frame f = frame_where([](const Frame& x) { return x.shows("25"); }, "the typed lines' output");
  EXPECT_EQ(top(f), (std::vector<std::int16_t>{7}));
  EXPECT_EQ(f.accepted, 0);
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
  std::istringstream stack(s[10]);
  std::vector<std::string> cells{std::istream_iterator<std::string>(stack), {}};
  EXPECT_EQ(cells, (std::vector<std::string>{"2:", "7", "10000"})) << screen_text(s);
  EXPECT_EQ(s[11], "IPS remote kernel 1.0 for quillon") << "output rows 0-2: " << screen_text(s);
  EXPECT_EQ(s[12], "25") << screen_text(s);
  EXPECT_EQ(s[14], "") << "the typed input was taken: " << screen_text(s);
}

// Both ends, the test in the middle passing everything on.
struct BothEnds : ::testing::Test {
  TempDir tmp;
  PtyLine remote_line, operator_line;
  Station remote, operator_end;
  Watch watch;

  void SetUp() override {
    remote_line.plug(tmp.path, "remote");
    operator_line.plug(tmp.path, "operator");
    remote.start("remote", tmp.path / "remote", remote_line.line);
    watch.remote = &remote_line;
  }

  // The operator end starts in the middle of a frame: its first bytes are
  // the second half of one.
  void start_operator_mid_frame(const std::string& keys) {
    std::optional<Frame> f = watch.until([](const Result& r) { return r.crc_good; }, frame_deadline);
    ASSERT_TRUE(f) << remote.log();
    watch.pass_bytes(300, frame_deadline);  // past the pause and into the next frame
    watch.operator_end = &operator_line;
    operator_end.start("operator", tmp.path / "operator", operator_line.line, keys);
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

  // The operator end has had a few ticks for the frame that just ended.
  std::vector<std::string> operator_screen() {
    watch.pass_bytes(25, 10);
    return operator_end.stop();
  }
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

  const std::vector<std::string> s = operator_screen();
  ASSERT_EQ(s.size(), 16u);
  EXPECT_TRUE(any_row_has(s, 0, 7, "144")) << screen_text(s);
  EXPECT_EQ(s[0], "IPS remote kernel 1.0 for quillon") << screen_text(s);
  EXPECT_EQ(s[7].rfind("frame " + std::to_string(f.counter) + "  accepted 1  refused 0  ", 0), 0u) << screen_text(s);
  std::istringstream stack(s[8]);
  std::vector<std::string> cells{std::istream_iterator<std::string>(stack), {}};
  EXPECT_EQ(cells, (std::vector<std::string>{"2:", "-7", "8"})) << "the remote's stack, top rightmost: "
                                                                  << screen_text(s);
  // Started in the middle of a frame, it found the next one: no bad frames.
  EXPECT_EQ(s[9].rfind("frames ", 0), 0u) << screen_text(s);
  EXPECT_NE(s[9].find(" good 0 bad   sent 1"), std::string::npos) << screen_text(s);
  EXPECT_EQ(s[10], "") << "no message: " << screen_text(s);
}

// A source of forty lines goes over in blocks of whole lines; the second
// block is damaged on the way, refused and sent again.
TEST_F(BothEnds, SendfileOfFortyLinesArrivesWhole) {
  std::vector<std::string> lines = {"0 VAR SUM ( forty lines, sent block by block )"};
  for (int k = 2; k < 40; ++k)
    lines.push_back("SUM @ " + std::to_string(k) + " + SUM ! ( line " + std::to_string(k) + " of forty )");
  lines.push_back("SUM @ .");
  fs::create_directories(tmp.path / "operator");
  {
    std::ofstream src(tmp.path / "operator" / "FORTY.IPS", std::ios::binary);
    for (const std::string& l : lines) src << l << "\r\n";
  }
  watch.alter = [](std::size_t i, std::uint8_t& b) {
    if (i == remote_link::block_size + 40) b ^= 0x20;
    return true;
  };
  start_operator_mid_frame("S\" FORTY.IPS \" SENDFILE\n");
  Frame f = frame_where([](const Frame& x) { return x.shows("779"); }, "the file's sum", 200);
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
  EXPECT_GE(watch.blocks_seen.size(), texts.size() + 1) << "the refused block was sent again";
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

// A block that never arrives: no frame shows it accepted or refused, and
// after three frame periods it goes again.
TEST_F(BothEnds, SendfileSendsALostBlockAgain) {
  fs::create_directories(tmp.path / "operator");
  std::ofstream(tmp.path / "operator" / "TWO.IPS", std::ios::binary) << ": CUBE DUP DUP * * ;\n5 CUBE .\n";
  watch.alter = [](std::size_t i, std::uint8_t&) { return i >= remote_link::block_size; };
  // A file open before it: SENDFILE's own file is not in slot 1.
  start_operator_mid_frame("0 S\" TWO.IPS \" FOPEN DEL S\" TWO.IPS \" SENDFILE\n");
  Frame f = frame_where([](const Frame& x) { return x.shows("125"); }, "the file's output", 200);
  EXPECT_EQ(f.accepted, 1);
  EXPECT_EQ(f.refused, 0);
  ASSERT_EQ(watch.blocks_seen.size(), 2u);
  EXPECT_EQ(watch.blocks_seen[0].text, ": CUBE DUP DUP * * ; 5 CUBE .");
  EXPECT_EQ(watch.blocks_seen[1].text, watch.blocks_seen[0].text);
  const std::vector<std::string> s = operator_screen();
  ASSERT_EQ(s.size(), 16u);
  EXPECT_EQ(s[10], "file sent, blocks: 1") << screen_text(s);
}

}  // namespace
