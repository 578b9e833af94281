// Codes 54, 55 and 140-150: stack effects and what they do to files and the Image.
#include "helpers.h"

namespace {

using Cells = std::vector<Cell>;

// Both hooks reach one HookCounts through their void* context, so it has to stay alive for as long
// as the hooks can run.
struct HookCounts {
  int accesses = 0;
  int screen_writes = 0;
};

void count_access(void* ctx) { ++static_cast<HookCounts*>(ctx)->accesses; }
void count_screen(void* ctx, Addr, std::uint8_t) { ++static_cast<HookCounts*>(ctx)->screen_writes; }

// The cells that the test's own pushes overwrite.
bool is_stack_cell(Addr a) { return a >= 0xFFE0 && a < PS_EMPTY; }

// Byte i is i * 7 + seed, cut to 8 bits: seed 3 gives 3, 10, 17. As 7 is odd, the values repeat
// only after 256 bytes, so data shifted by a few bytes is noticed.
std::string pattern(std::size_t n, int seed = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) & 0xFF);
  return s;
}

// Success replaces the start address and the name by a single 1. Failure drops the name, keeps the
// start address and puts 0 on top, so the number of cells alone tells the two apart.
TEST(LoadFile, ResultsAndStackShapes) {
  struct Case {
    const char* what;
    std::size_t length;  // bytes in the file; npos: no file
    Cell start;
    Cells result;
  } cases[] = {
      {"a small file", 300, 0x1000, {1}},
      {"a file of 0 bytes", 0, 0x1000, {0x1000, 0}},
      {"no such file", std::string::npos, 0x2000, {0x2000, 0}},
      {"ends exactly at the top", 0x1000, 0xF000, {1}},
      {"one byte past the top", 0x1001, 0xF000, {0xF000, 0}},
      {"the whole Image", 0x10000, 0x0000, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileMachine f;
    const std::string bytes = pattern(c.length == std::string::npos ? 0 : c.length, 3);
    if (c.length != std::string::npos) write_file("IMG.BIN", bytes);
    // The fill comes before the pushes, since these write to the Image too. Any cell that a
    // refused load touched would no longer hold 0xEE.
    std::memset(f.m.image.bytes, 0xEE, 0x10000);
    f.push({c.start});
    f.push_text("IMG.BIN");
    f.run(54);
    EXPECT_EQ(f.stack(), c.result);
    bool loaded = c.result.size() == 1;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // The cast wraps the address: in the case one byte past the top, byte 0x1000 from 0xF000
      // lands on 0x0000, which must still hold 0xEE because the load is refused as a whole.
      if (is_stack_cell(static_cast<Addr>(c.start + i))) continue;
      const std::uint8_t want = loaded ? static_cast<std::uint8_t>(bytes[i]) : 0xEE;
      if (f.m.image.bytes[static_cast<Addr>(c.start + i)] != want) {
        ADD_FAILURE() << "byte " << i;
        break;
      }
    }
    EXPECT_EQ(f.m.host->files.slots[0], nullptr) << "no slot is used";
  }
}

TEST(LoadFile, EveryByteThroughTheHooksAndIntoTheWindow) {
  FileMachine f;
  write_file("SCR.BIN", pattern(700));
  HookCounts h;
  f.m.image.access_hook = count_access;
  f.m.image.access_ctx = &h;
  f.m.image.screen_write_hook = count_screen;
  f.m.image.screen_ctx = &h;
  f.push({0x0200});
  f.push_text("SCR.BIN");
  f.run(54);
  EXPECT_EQ(f.stack(), Cells{1});
  // The 7 are the characters of SCR.BIN, which the code reads from the Image one by one.
  EXPECT_EQ(h.accesses, 7 + 700) << "the name's bytes and every loaded byte";
  // The load covers 0x0200 to 0x04BB. Of its 700 bytes 512 lie below 0x0400 and reach the screen
  // hook, and the other 188 must not.
  EXPECT_EQ(h.screen_writes, 0x400 - 0x200) << "the bytes below 0x0400 show at once";
}

TEST(LoadFile, NameKeepsBlanksAndALongerNameFails) {
  FileMachine f;
  write_file("PADDED.BIN", "p");
  f.push({0x1000});
  // The file exists without the leading blank, so a load that trimmed the name would find it and
  // push 1.
  f.push_text(" PADDED.BIN");
  f.run(54);
  EXPECT_EQ(f.stack(), (Cells{0x1000, 0})) << "load and save trim nothing";
  // The first 79 characters name a file of their own, so a longer name
  // fails rather than load it.
  const std::string long_name(79, 'L');
  write_file(long_name, "q");
  f.m.image.ps = PS_EMPTY;
  f.push({0x1000});
  f.push_text(long_name + "X");
  f.run(54);
  EXPECT_EQ(f.stack(), (Cells{0x1000, 0}));
  EXPECT_EQ(f.m.image.bytes[0x1000], 0);
  f.m.image.ps = PS_EMPTY;
  f.push({0x1000});
  f.push_text(long_name);
  f.run(54);
  EXPECT_EQ(f.stack(), Cells{1});
  EXPECT_EQ(f.m.image.bytes[0x1000], 'q');
}

// The end address is exclusive: 0x0400 to 0x0601 is 513 bytes and takes two blocks. From 0x0001 to
// 0xFFFF is 65534 bytes, rounded up to 128 blocks or 0x10000, so the last byte of the file comes
// from address 0x0000.
TEST(SaveFile, LengthsRoundUpTo512AndTheAddressWraps) {
  struct Case {
    const char* what;
    Cell start, end;
    Cells result;
    std::size_t file_size;  // npos: no file
  } cases[] = {
      {"one byte is a block", 0x0400, 0x0401, {1}, 512},
      {"exactly a block", 0x0400, 0x0600, {1}, 512},
      {"a block and one byte", 0x0400, 0x0601, {1}, 1024},
      {"a range that wraps to 0x0000", 0xFF00, 0xFFFF, {1}, 512},
      {"start = end", 0x0400, 0x0400, {0x0400, 0x0400, 0}, std::string::npos},
      {"start above end", 0x0500, 0x0400, {0x0500, 0x0400, 0}, std::string::npos},
      {"nearly everything", 0x0001, 0xFFFF, {1}, 0x10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileMachine f;
    // The shift binds tighter than the xor, so each byte mixes the low and high half of its
    // address: 0x0400 holds 0x04 and 0x0500 holds 0x05. A block taken from the wrong page
    // therefore differs.
    for (std::uint32_t a = 0; a < 0x10000; ++a) f.m.image.bytes[a] = static_cast<std::uint8_t>(a ^ a >> 8);
    f.push({c.start, c.end});
    f.push_text("OUT.BIN");
    // The text sits in the Image too; put it where no case saves from.
    f.run(55);
    EXPECT_EQ(f.stack(), c.result);
    if (c.file_size == std::string::npos) {
      EXPECT_FALSE(fs::exists("OUT.BIN"));
      continue;
    }
    const std::string got = read_file("OUT.BIN");
    ASSERT_EQ(got.size(), c.file_size);
    // The whole file is compared, not just the range asked for: the bytes that fill up the last
    // block are the Image's own next bytes, not zeros.
    for (std::size_t i = 0; i < got.size(); ++i) {
      const auto a = static_cast<Addr>(c.start + i);
      if (is_stack_cell(a)) continue;
      if (static_cast<std::uint8_t>(got[i]) != f.m.image.bytes[a]) {
        ADD_FAILURE() << "byte " << i << " should come from address " << std::hex << a;
        break;
      }
    }
  }
}

TEST(SaveFile, ReplacesAnExistingFileAndRefusesADirectory) {
  FileMachine f;
  write_file("OLD.BIN", std::string(5000, 'x'));
  f.push({0x0400, 0x0410});
  f.push_text("OLD.BIN");
  f.run(55);
  EXPECT_EQ(f.stack(), Cells{1});
  // The range holds 16 bytes, one block. A size of 5000 would mean that the save wrote into the
  // old file without shortening it.
  EXPECT_EQ(fs::file_size("OLD.BIN"), 512u);
  fs::create_directory("ADIR");
  f.push({0x0400, 0x0410});
  f.push_text("ADIR");
  f.run(55);
  EXPECT_EQ(f.stack(), (Cells{0x0400, 0x0410, 0}));
  f.push({0x0400, 0x0410});
  f.push_text("NODIR\\X.BIN");
  f.run(55);
  EXPECT_EQ(f.stack(), (Cells{0x0400, 0x0410, 0}));
  // After one good and two refused saves, the directory may hold only the two names made here, so
  // a temporary file that a save forgot would show.
  for (auto& e : fs::directory_iterator(".")) {
    const std::string n = e.path().filename().string();
    EXPECT_TRUE(n == "OLD.BIN" || n == "ADIR") << "left behind: " << n;
  }
}

// Code 140 takes a mode below the name and returns a slot number, or 0 for failure. Mode 0 needs
// an existing file, while mode 1 creates one. Code 141 returns the slot it closed, or 0 if that
// slot was not open.
TEST(FileCodes, OpenCloseAndTheirTexts) {
  FileMachine f;
  write_file("A.TXT", "abc");
  f.push({0});
  f.push_text("A.TXT");
  f.run(140);
  EXPECT_EQ(f.stack(), Cells{1});
  f.push({0});
  f.push_text("");
  f.run(140);
  EXPECT_EQ(f.stack(), Cells{0}) << "an empty name fails";
  f.push({0});
  f.push_text("MISSING.TXT");
  f.run(140);
  EXPECT_EQ(f.stack(), Cells{0});
  // Count 300: the first 255 characters name the file.
  const std::string name255(255, 'N');
  f.push({1});
  f.push_text(name255 + std::string(45, 'Z'));
  f.run(140);
  EXPECT_EQ(f.stack(), Cells{2});
  EXPECT_TRUE(fs::exists(name255));
  f.push({1});
  f.run(141);
  EXPECT_EQ(f.stack(), Cells{1});
  f.push({1});
  f.run(141);
  EXPECT_EQ(f.stack(), Cells{0}) << "a closed slot";
  f.push({0});
  f.run(141);
  EXPECT_EQ(f.stack(), Cells{0});
}

// Code 142 takes count, address and slot, and returns the bytes really read. A short read sets a
// state of the slot that code 150 reports as 1, and while it is set further block reads return 0.
TEST(FileCodes, BlockReadInChunksThenNothing) {
  FileMachine f;
  const std::string bytes = pattern(2500, 1);
  write_file("BIG.BIN", bytes);
  f.push({0});
  f.push_text("BIG.BIN");
  f.run(140);
  ASSERT_EQ(f.stack(), Cells{1});
  HookCounts h;
  f.m.image.access_hook = count_access;
  f.m.image.access_ctx = &h;
  f.push({3000, 0x2000, 1});
  f.run(142);
  EXPECT_EQ(f.stack(), Cells{2500});
  EXPECT_EQ(h.accesses, 2500);
  EXPECT_EQ(std::memcmp(f.m.image.bytes + 0x2000, bytes.data(), bytes.size()), 0);
  f.push({10, 0x2000, 1});
  f.run(142);
  EXPECT_EQ(f.stack(), Cells{0}) << "the end of the file was reached";
  f.push({1});
  f.run(150);
  EXPECT_EQ(f.stack(), Cells{1});
  // A seek alone does not clear it; a full one-byte read does.
  f.push({0, 0, 0, 1});
  f.run(144);
  EXPECT_EQ(f.stack(), (Cells{0, 0, 1}));
  // The position is back at 0 and data is there, yet the read gives 0 because the short-read state
  // is still set.
  f.push({10, 0x2000, 1});
  f.run(142);
  EXPECT_EQ(f.stack(), Cells{0});
  f.push({1});
  f.run(145);
  // A byte read returns 0x100 plus the byte, so that a zero byte differs from failure, which is 0.
  // Here the first byte is 1 and the result 0x101.
  EXPECT_EQ(f.stack(), Cells{static_cast<Cell>(0x100 | static_cast<std::uint8_t>(bytes[0]))});
  f.push({1024, 0x2000, 1});
  f.run(142);
  EXPECT_EQ(f.stack(), Cells{1024});
  f.push({1});
  f.run(150);
  EXPECT_EQ(f.stack(), Cells{0});
  f.push({5, 0x2000, 7});
  f.run(142);
  EXPECT_EQ(f.stack(), Cells{0}) << "an invalid slot";
}

TEST(FileCodes, BlockWriteWrapsAndCountsWhatWentOut) {
  FileMachine f;
  for (std::uint32_t a = 0; a < 0x10000; ++a) f.m.image.bytes[a] = static_cast<std::uint8_t>(a * 3);
  f.push({1});
  f.push_text("W.BIN");
  f.run(140);
  ASSERT_EQ(f.stack(), Cells{1});
  // From 0xFC00 there are 1024 bytes up to the top; the other 1076 come from 0x0000 to 0x0433.
  f.push({2100, 0xFC00, 1});
  f.run(143);
  EXPECT_EQ(f.stack(), Cells{2100});
  f.push({0, 0x0000, 1});
  f.run(143);
  EXPECT_EQ(f.stack(), Cells{0});
  // The slot is still open when the file is read back below, so after code 147 all 2100 bytes must
  // be visible in the file.
  f.push({1});
  f.run(147);
  EXPECT_EQ(f.stack(), Cells{1});
  const std::string got = read_file("W.BIN");
  ASSERT_EQ(got.size(), 2100u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    const auto a = static_cast<Addr>(0xFC00 + i);
    if (is_stack_cell(a)) continue;
    ASSERT_EQ(static_cast<std::uint8_t>(got[i]), static_cast<std::uint8_t>(a * 3)) << i;
  }
  f.push({10, 0x0000, 99});
  f.run(143);
  EXPECT_EQ(f.stack(), Cells{0}) << "an invalid slot";
  f.push({99});
  f.run(147);
  EXPECT_EQ(f.stack(), Cells{0});
}

TEST(FileCodes, BlockWriteOnAFullDiskStopsShort) {
  FileMachine f;
  SmallDisk disk;
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here";
  // The filler is as large as the disk. Opening a new file still works, but no byte of data finds
  // room.
  write_file("SMALL/FILLER.BIN", std::string(65536, 'f'));
  f.push({1});
  f.push_text("SMALL\\FULL.BIN");
  f.run(140);
  ASSERT_EQ(f.stack(), Cells{1});
  f.push({3000, 0x1000, 1});
  f.run(143);
  EXPECT_EQ(f.stack(), Cells{0}) << "nothing fitted";
  f.push({1});
  f.run(150);
  EXPECT_EQ(f.stack(), Cells{1}) << "the write was short";
  f.push({0x41, 1});
  f.run(146);
  EXPECT_EQ(f.stack(), Cells{0});
}

// The cells are low word, high word, method and slot. Success returns the new position and 1,
// failure the given offset and 0. The length 70000 is 0x11170, hence low word 0x1170 and high word
// 1.
TEST(FileCodes, SeekShapes) {
  FileMachine f;
  write_file("S.BIN", pattern(70000));
  f.push({0});
  f.push_text("S.BIN");
  f.run(140);
  ASSERT_EQ(f.stack(), Cells{1});
  struct Case {
    Cells in;
    Cells out;
  } cases[] = {
      {{0, 0, 2, 1}, {70000 & 0xFFFF, 1, 1}},        // method 2, 0: the length
      {{0x10, 0, 0, 1}, {0x10, 0, 1}},                // method 0
      {{0xFFFF, 0xFFFF, 1, 1}, {0x0F, 0, 1}},         // method 1, -1
      {{0x0000, 0x8000, 1, 1}, {0x0000, 0x8000, 0}},  // far before the start: the given position
      {{5, 0, 0x0100, 1}, {5, 0, 1}},                 // only the method's low byte counts
      {{1, 2, 0, 0}, {1, 2, 0}},                      // invalid slot
      {{1, 2, 3, 1}, {1, 2, 0}},                      // no method 3
  };
  // All rows move the same file position, so their order counts: the step of -1 gives 0x0F only
  // because the row before it went to 0x10.
  for (const Case& c : cases) {
    f.push({c.in[0], c.in[1], c.in[2], c.in[3]});
    f.run(144);
    EXPECT_EQ(f.stack(), c.out) << c.in[0] << " " << c.in[1] << " " << c.in[2];
  }
}

TEST(FileCodes, ByteReadAndWrite) {
  FileMachine f;
  // The explicit length is needed because the string starts with a zero byte, where a plain
  // literal would end.
  write_file("B.BIN", std::string("\0\xFF", 2));
  f.push({2});
  f.push_text("B.BIN");
  f.run(140);
  ASSERT_EQ(f.stack(), Cells{1});
  // The steps run on one open file and build on each other. The read at the end sets the state
  // that code 150 shows, and the write of 0x41 clears it again. For a slot that is not open code
  // 150 gives 1, where the read and write codes give 0.
  struct Step {
    int code;
    Cells in;
    Cells out;
  } steps[] = {
      {144, {0, 0, 0, 1}, {0, 0, 1}},  // mode 2 starts at the end
      {145, {1}, {256}},  // a zero byte
      {145, {1}, {0x1FF}},
      {145, {1}, {0}},  // end of the file
      {150, {1}, {1}},
      {146, {0x1241, 1}, {1}},  // the low byte
      {150, {1}, {0}},
      {146, {0x42, 0}, {0}},
      {145, {101}, {0}},
      {150, {101}, {1}},
      {150, {0}, {1}},
  };
  for (const Step& s : steps) {
    for (Cell c : s.in) f.push({c});
    f.run(s.code);
    EXPECT_EQ(f.stack(), s.out) << "code " << s.code;
  }
  f.push({1});
  f.run(141);
  EXPECT_EQ(f.stack(), Cells{1});
  // The literal is split because "\xFFA" would be read as one hex escape that swallows the A.
  EXPECT_EQ(read_file("B.BIN"), std::string("\0\xFF" "A", 3));
}

TEST(FileCodes, DeleteAndRename) {
  FileMachine f;
  write_file("OLD.TXT", "old");
  write_file("KEEP.TXT", "keep");
  f.push_text("OLD.TXT");
  f.push_text("NEW.TXT");
  f.run(149);
  EXPECT_EQ(f.stack(), Cells{1});
  EXPECT_EQ(read_file("NEW.TXT"), "old");
  EXPECT_FALSE(fs::exists("OLD.TXT"));
  f.push_text("NEW.TXT");
  // The old name is pushed first and the new one on top. POSIX rename would silently replace
  // KEEP.TXT, so the code has to refuse an existing target itself.
  f.push_text("KEEP.TXT");
  f.run(149);
  EXPECT_EQ(f.stack(), Cells{0}) << "the new name exists";
  EXPECT_EQ(read_file("KEEP.TXT"), "keep");
  // This delete succeeds only because the refused rename left NEW.TXT in place.
  f.push_text("NEW.TXT");
  f.run(148);
  EXPECT_EQ(f.stack(), Cells{1});
  EXPECT_FALSE(fs::exists("NEW.TXT"));
  f.push_text("NEW.TXT");
  f.run(148);
  EXPECT_EQ(f.stack(), Cells{0});
  f.push_text("");
  f.run(148);
  EXPECT_EQ(f.stack(), Cells{0});
}

}  // namespace
