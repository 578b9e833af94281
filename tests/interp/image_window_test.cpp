// The Image is a window onto its DOS block whose byte 0x10000 is the block's
// byte 0x0000 again, so the loop moves the cell at 0xFFFF as one host word.
// Real-mode memory must still see the megabyte as it is: what the far-memory
// codes write into the block is in the window at once, and the byte after
// the block is its own.
#include <gtest/gtest.h>

#include "support/machine.h"

namespace {

TEST(ImageWindow, TheCellAt0xFFFFIsMadeOfBytes0xFFFFAnd0x0000) {
  support::MachineFixture f;
  Machine& m = f.m;
  image_store_word(m.image, 0xFFFF, 0xABCD);
  EXPECT_EQ(m.image.bytes[0xFFFF], 0xCD);
  EXPECT_EQ(m.image.bytes[0x0000], 0xAB);
  m.image.bytes[0x0000] = 0x12;
  EXPECT_EQ(image_read_word(m.image, 0xFFFF), 0x12CD);
}

TEST(ImageWindow, FarMemorySeesTheBlockAndOnlyTheBlock) {
  support::MachineFixture f;
  Machine& m = f.m;
  const std::uint16_t seg = m.image_segment;
  const auto after = static_cast<std::uint16_t>(seg + 0x1000);  // the paragraph right after the block
  far_write_byte(m.memory, after, 0, 0x5A);
  far_write_byte(m.memory, seg, 0, 0x77);
  far_write_byte(m.memory, seg, 0xFFFF, 0x66);
  EXPECT_EQ(image_read_word(m.image, 0xFFFF), 0x7766) << "far writes reach the Image's cell at 0xFFFF";
  image_store_word(m.image, 0xFFFF, 0x1122);
  EXPECT_EQ(far_read_byte(m.memory, seg, 0xFFFF), 0x22);
  EXPECT_EQ(far_read_byte(m.memory, seg, 0), 0x11) << "the high byte went to the block's byte 0, not past it";
  EXPECT_EQ(far_read_byte(m.memory, after, 0), 0x5A) << "the byte after the block is untouched";
}

}  // namespace
