// Run-time errors 100 and 101: a load that fails while reading, a save that
// meets a full disk. The program ends; nothing half-written is left.

#include "helpers.h"

namespace {

using Cells = std::vector<Cell>;

// Cuts the file short at the first Image byte that the load writes, after
// the first chunk has been read.
struct Truncator {
  // calls counts the accesses so far, and at is the number of the access on which the file at path
  // is cut.
  int calls = 0;
  int at = 0;
  const char* path = nullptr;
};
void truncate_on_call(void* ctx) {
  auto* t = static_cast<Truncator*>(ctx);
  // The test for equality cuts the file once. The 100 bytes left are far fewer than the 3000 it
  // had when the load began.
  if (++t->calls == t->at) fs::resize_file(t->path, 100);
}

TEST(FileErrors, LoadThatFailsWhileReadingIsError100) {
  FileMachine f;
  write_file("BAD.BIN", std::string(3000, 'b'));
  Truncator t{0, 8, "BAD.BIN"};  // 7 name bytes, then the first loaded byte
  f.m.image.access_hook = truncate_on_call;
  f.m.image.access_ctx = &t;
  f.push({0x1000});
  f.push_text("BAD.BIN");
  try {
    f.run(54);
    FAIL() << "the load went on";
  } catch (const RuntimeError& stop) {
    EXPECT_EQ(stop.number, 100);
    EXPECT_NE(std::string(stop.what()).find("BAD.BIN"), std::string::npos) << std::string(stop.what());
  }
}

// A device is no file of the kernel's: the save is refused, as a directory is.
TEST(FileErrors, SaveOntoADeviceIsRefused) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  FileMachine f;
  f.push({0x0400, 0x0800});
  f.push_text("/dev/full");
  f.run(55);
  EXPECT_EQ(f.stack(), (Cells{0x0400, 0x0800, 0}));
}

void leave_marker(Machine&) { write_file("SHUTDOWN.RAN", "yes"); }

TEST(FileErrors, Error101EndsTheProgramThroughTheShutdownOrder) {
  FileMachine f;
  SmallDisk disk;
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here";
  write_file("SMALL/FILLER.BIN", std::string(20000, 'f'));
  f.m.on_runtime_error = nullptr;
  exit_chain_register(f.m.exit_chain, leave_marker);
  f.push({0x0000, 0xFFFF});
  f.push_text("SMALL\\BIG.BIN");
  EXPECT_EXIT(f.run(55), testing::ExitedWithCode(101), "quillon: write error in SMALL.BIG.BIN");
  EXPECT_EQ(read_file("SHUTDOWN.RAN"), "yes");
}

TEST(FileErrors, FullDiskKeepsTheOldFileAndLeavesNoPiece) {
  FileMachine f;
  SmallDisk disk;
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here";
  const std::string old(20000, 'o');
  write_file("SMALL/KEEP.BIN", old);
  f.push({0x0000, 0xFFFF});
  f.push_text("SMALL\\KEEP.BIN");
  try {
    f.run(55);
    FAIL() << "64 KiB fitted on a 64 KiB disk that holds 20000 bytes";
  } catch (const RuntimeError& stop) {
    EXPECT_EQ(stop.number, 101);
  }
  EXPECT_EQ(read_file("SMALL/KEEP.BIN"), old) << "the old file is not lost";
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(disk.dir)) ++entries;
  EXPECT_EQ(entries, 1) << "no piece of the new file is left";
}

TEST(FileErrors, BlockWriteOnAFillingDiskReturnsWhatFitted) {
  FileMachine f;
  SmallDisk disk;
  if (!disk.mounted) GTEST_SKIP() << "cannot mount a small tmpfs here";
  f.push({1});
  f.push_text("SMALL\\FILL.BIN");
  f.run(140);
  ASSERT_EQ(f.stack(), Cells{1});
  Cell total = 0;
  // 80 writes of 1000 bytes make 80000, more than the 65536 the disk holds, so a short write must
  // come before the loop runs out. total holds the latest count, not a sum.
  for (int i = 0; i < 80; ++i) {
    f.push({1000, 0x1000, 1});
    f.run(143);
    total = f.stack().at(0);
    if (total < 1000) break;
  }
  EXPECT_LT(total, 1000) << "the disk never filled";
  f.push({1});
  f.run(150);
  EXPECT_EQ(f.stack(), Cells{1}) << "a short write counts as a short transfer";
  f.push({1});
  f.run(141);
  // The close must leave one cell; its value is left open here.
  EXPECT_EQ(f.stack().size(), 1u);
}

}  // namespace
