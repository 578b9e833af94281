// The text-file feed: primitives 51 and 52 and the tick service.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "machine_fixture.h"

namespace {

namespace fs = std::filesystem;

// Its files in a directory of its own.
struct FeedMachine : TestMachine {
  FeedMachine() : TestMachine(false, false, true) {}
  // Binary mode keeps the carriage returns and high bytes as given. The stream is a temporary,
  // destroyed at the end of its statement, so the contents are written out and the file closed
  // before the path is returned.
  std::string file(const std::string& name, const std::string& contents) {
    std::ofstream(dir / name, std::ios::binary) << contents;
    return (dir / name).string();
  }
  // The primitive takes the path from the stack and leaves a flag, where 1 means opened. Popping
  // it here keeps the stack balanced for later checks.
  bool open(const std::string& path) {
    push_text(path);
    prim_feed_open(m);
    return pop() == 1;
  }
  // Sets both gates for the next feed_tick: no input waiting and a request of exactly 1. A tick
  // that serves the request clears it, so each batch needs a new call.
  void request() {
    m.image.bytes[INPUT_READY] = 0;
    m.image.bytes[FEED_REQUEST] = 1;
  }
  // Rows are 64 bytes long, so row 8 starts at 0x200, the beginning of the input area, and row 15
  // ends at 0x3FF.
  std::string row(int r) const { return text(static_cast<Addr>(64 * r), 64); }
};

// s may have at most 64 characters; beyond that the unsigned subtraction would wrap to a huge
// count.
std::string padded(const std::string& s) { return s + std::string(64 - s.size(), ' '); }

TEST(Feed, LinesEndingInCarriageReturns) {
  FeedMachine f;
  ASSERT_TRUE(f.open(f.file("three.txt", "one\rtwo\rthree\r")));
  EXPECT_EQ(f.at(0x200), '.') << "opening places nothing";
  f.request();
  feed_tick(f.m);
  EXPECT_EQ(f.row(8), padded("one"));
  EXPECT_EQ(f.row(9), padded("two"));
  EXPECT_EQ(f.row(10), padded("three"));
  for (int r = 11; r < 16; ++r) EXPECT_EQ(f.row(r), std::string(64, ' ')) << r;
  // Three rows from 0x200 end at 0x200 + 3 * 64 - 1 = 0x2BF. The blank rows below them are cleared
  // but not counted as input.
  EXPECT_EQ(image_read_word(f.m.image, INPUT_END), 0x02BF);
  EXPECT_EQ(f.at(FEED_REQUEST), 0);
  EXPECT_FALSE(f.m.feed.feed_open);
  EXPECT_EQ(f.m.keyboard.feed_pos, 0x2C0);
  input_ready_test(f.m);
  EXPECT_EQ(f.at(INPUT_READY), 1) << "the rows are submitted";
}

// The carriage return and the line feed each end a row, so five lines make ten rows. Eight fill
// the first batch, a to d with their blanks, and e with its blank row is left for the second,
// which ends at 0x27F.
TEST(Feed, CrLfGivesAnEmptyRowAfterEachLine) {
  FeedMachine f;
  ASSERT_TRUE(f.open(f.file("dos.txt", "a\r\nb\r\nc\r\nd\r\ne\r\n")));
  f.request();
  feed_tick(f.m);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f.row(8 + 2 * i), padded(std::string(1, static_cast<char>('a' + i))));
    EXPECT_EQ(f.row(9 + 2 * i), std::string(64, ' '));
  }
  EXPECT_TRUE(f.m.feed.feed_open) << "the fifth line comes with the next batch";
  EXPECT_EQ(image_read_word(f.m.image, INPUT_END), 0x03FF);

  input_ready_test(f.m);
  feed_tick(f.m);
  // A second batch would hold text in row 8 only and blank the rows after it, so finding c still
  // in row 12 shows that none was placed.
  EXPECT_EQ(f.row(12), padded("c")) << "nothing new while INPUT_READY is not 0";
  f.request();
  feed_tick(f.m);
  EXPECT_EQ(f.row(8), padded("e"));
  EXPECT_EQ(image_read_word(f.m.image, INPUT_END), 0x023F + 64) << "e and its empty row";
  EXPECT_FALSE(f.m.feed.feed_open);
}

// A line of 100 characters keeps its first 64 and the other 36 are dropped, not carried into the
// next row. A last line without an end counts as a full row.
TEST(Feed, RowRules) {
  struct Case {
    const char* what;
    std::string contents;
    std::string row8, row9;
  } cases[] = {
      {"a tab ends a row", "ab\tcd\r", padded("ab"), padded("cd")},
      {"an over-long line is cut at 64", std::string(100, 'x') + "\ry\r", std::string(64, 'x'), padded("y")},
      {"a last line without end", "first\rlast", padded("first"), padded("last")},
      {"bytes 0x80-0xFF are placed unchanged", "\x80\xC1\xFF\r", padded("\x80\xC1\xFF"), std::string(64, ' ')},
  };
  for (const Case& c : cases) {
    FeedMachine f;
    ASSERT_TRUE(f.open(f.file("rows.txt", c.contents)));
    f.request();
    feed_tick(f.m);
    EXPECT_EQ(f.row(8), c.row8) << c.what;
    EXPECT_EQ(f.row(9), c.row9) << c.what;
    EXPECT_FALSE(f.m.feed.feed_open) << c.what;
  }
}

// The batch is full exactly when the file ends. The feed has to notice the end in that same tick,
// or it would stay open for a further request that has no rows to give.
TEST(Feed, ExactlyEightRowsCloseInTheSameTick) {
  FeedMachine f;
  std::string eight;
  for (int i = 0; i < 8; ++i) eight += "row" + std::to_string(i) + "\r";
  ASSERT_TRUE(f.open(f.file("eight.txt", eight)));
  f.request();
  feed_tick(f.m);
  EXPECT_EQ(f.row(15), padded("row7"));
  EXPECT_EQ(image_read_word(f.m.image, INPUT_END), 0x03FF);
  EXPECT_FALSE(f.m.feed.feed_open);
  EXPECT_EQ(f.at(FEED_REQUEST), 0);
}

// The first and last pairs are blocked by INPUT_READY, the middle two by FEED_REQUEST, where 2 is
// as closed as 0. The request afterwards finds the text from its first byte.
TEST(Feed, GatesClosedReadNothing) {
  struct Case {
    std::uint8_t ready, request;
  } cases[] = {{1, 1}, {0, 0}, {0, 2}, {30, 1}};
  for (const Case& c : cases) {
    FeedMachine f;
    ASSERT_TRUE(f.open(f.file("gated.txt", "text\r")));
    f.m.image.bytes[INPUT_READY] = c.ready;
    f.m.image.bytes[FEED_REQUEST] = c.request;
    feed_tick(f.m);
    EXPECT_EQ(f.at(0x200), '.');
    EXPECT_TRUE(f.m.feed.feed_open);
    f.request();
    feed_tick(f.m);
    EXPECT_EQ(f.row(8), padded("text")) << "nothing was read while the gates were closed";
  }
}

// With no row to place, the blanking of unused rows is skipped too, so the screen keeps its '.'.
// The request is still cleared and the feed closed.
TEST(Feed, EmptyFileClosesWithoutPlacingRows) {
  FeedMachine f;
  ASSERT_TRUE(f.open(f.file("empty.txt", "")));
  f.request();
  feed_tick(f.m);
  EXPECT_EQ(f.at(0x200), '.');
  EXPECT_EQ(image_read_word(f.m.image, INPUT_END), 0xFFFF) << "INPUT_END is not changed";
  EXPECT_EQ(f.at(FEED_REQUEST), 0);
  EXPECT_FALSE(f.m.feed.feed_open);
}

TEST(Feed, OpenAndClose) {
  FeedMachine f;
  EXPECT_FALSE(f.open((f.dir / "missing.txt").string()));
  EXPECT_FALSE(f.open(""));
  EXPECT_FALSE(f.m.feed.feed_open);

  std::string first = f.file("first.txt", "first\r");
  ASSERT_TRUE(f.open(first));
  EXPECT_FALSE(f.open((f.dir / "missing.txt").string()));
  EXPECT_TRUE(f.m.feed.feed_open) << "a failed open leaves the open feed alone";
  ASSERT_TRUE(f.open(f.file("second.txt", "second\r")));
  f.request();
  feed_tick(f.m);
  EXPECT_EQ(f.row(8), padded("second")) << "the newer file replaces the older";

  ASSERT_TRUE(f.open(first));
  prim_feed_close(f.m);
  EXPECT_FALSE(f.m.feed.feed_open);
  // Closing with no feed open does nothing and leaves the stack as it was.
  prim_feed_close(f.m);
  EXPECT_EQ(f.m.image.ps, PS_EMPTY);

  std::string long_name = f.file(std::string(60, 'n') + ".txt", "long\r");
  ASSERT_LT(long_name.size(), 200u);
  // The directory is part of the path and its length varies, so the expected result is computed. A
  // path longer than feed_name_length is cut, and the cut name matches no file.
  EXPECT_EQ(f.open(long_name), long_name.size() <= feed_name_length) << "only 79 characters name the file";
}

TEST(Feed, DirectoryEndsTheFeedAtTheFirstRead) {
  FeedMachine f;
  fs::create_directory(f.dir / "sub");
  // On POSIX systems a directory can often be opened for reading and fails only when read, so both
  // outcomes are accepted.
  if (!f.open((f.dir / "sub").string())) return;  // refused at the open: fine as well
  f.request();
  feed_tick(f.m);
  EXPECT_FALSE(f.m.feed.feed_open);
  EXPECT_EQ(f.at(0x200), '.') << "no blank rows from a file that cannot be read";
}

// A FIFO would block the open until a writer came, with no tick passing.
TEST(Feed, FifoIsRefusedAtTheOpen) {
  FeedMachine f;
  ASSERT_EQ(::mkfifo((f.dir / "pipe").c_str(), 0600), 0);
  // Held open at both ends, so that an open that does not refuse it returns
  // (and fails the test) instead of waiting.
  const int held = ::open((f.dir / "pipe").c_str(), O_RDWR | O_NONBLOCK);
  // Without this descriptor an open that accepts the FIFO could wait for a writer and hang the
  // test.
  ASSERT_GE(held, 0);
  EXPECT_FALSE(f.open((f.dir / "pipe").string()));
  EXPECT_FALSE(f.m.feed.feed_open);
  ::close(held);
}

}  // namespace
