// The block formats tick by tick: receivers fed through the UART, the
// transmitters' bytes taken from the transmit ring, and the CRC step.
#include <random>

#include "serial_machine.h"

namespace {

// Puts port 1 on a chosen pair of formats and then steps the two handlers by hand, so a test
// decides exactly which bytes fall within one tick. The format numbers are stored before
// formats_init runs, and the ticks call port 1's entries in the handler tables afterwards.
struct FormatMachine : SerialMachine {
  FormatMachine(std::uint16_t rx, std::uint16_t tx) : SerialMachine(1) {
    port(1).rx_format = rx;
    port(1).tx_format = tx;
    open(1);
    formats_init(m);
  }
  // One tick of the pump's transmitter, returning the byte it queued, or -1.
  int tx_tick() {
    // The count before and after the handler tells whether it queued a byte. Taking that byte out
    // at once keeps the ring empty between ticks, so the one at the tail is the one just queued.
    std::uint16_t before = port(1).tx_count;
    m.serial.formats.tx_handlers[1](m, 1);
    if (port(1).tx_count == before) return -1;
    std::uint8_t b = port(1).tx_buf[port(1).tx_tail];
    port(1).tx_tail = static_cast<std::uint16_t>((port(1).tx_tail + 1) % ring_size);
    --port(1).tx_count;
    return b;
  }
  void rx_tick() { m.serial.formats.rx_handlers[1](m, 1); }
};

// Because 7 is odd, the values repeat only after 256 bytes, so a block stored one place off fails
// the comparison. Seeds keep blocks apart: seed 3 gives 3, 10, 17 and so on.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
  return v;
}

// The four places in front are exactly the length of p3_sync, which is copied whole.
std::vector<std::uint8_t> with_sync(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> v(4 + data.size());
  std::copy(std::begin(p3_sync), std::end(p3_sync), v.begin());
  std::copy(data.begin(), data.end(), v.begin() + 4);
  return v;
}

TEST(P3Cmd, SyncThen512BytesLandInTheUpperScreen) {
  FormatMachine s(rx_format_p3cmd, 0);
  s.byte(P3_RX_ARM) = 1;
  auto data = pattern(512, 3);
  auto next = pattern(512, 99);
  auto bytes = with_sync(data);
  auto more = with_sync(next);
  bytes.insert(bytes.end(), more.begin(), more.end());  // the next block follows at once
  // These are the 4 sync bytes and 296 of data, so the receiver must carry its place in the block
  // over to the next tick.
  s.arrive(1, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 300));
  s.rx_tick();
  EXPECT_EQ(s.byte(P3_RX_DONE), 0);
  s.arrive(1, std::vector<std::uint8_t>(bytes.begin() + 300, bytes.end()));
  s.rx_tick();
  EXPECT_EQ(s.byte(P3_RX_ARM), 0);
  EXPECT_EQ(s.byte(P3_RX_DONE), 1);
  EXPECT_EQ(std::vector<std::uint8_t>(s.m.image.bytes, s.m.image.bytes + 512), data);
  // Of 1032 bytes, the first sync and block took 516. The receiver stops at the block's end
  // although more bytes are at hand.
  EXPECT_EQ(s.port(1).rx_count, 516);  // the next block waits until re-armed
  s.rx_tick();
  EXPECT_EQ(s.port(1).rx_count, 516);
  s.byte(P3_RX_ARM) = 1;
  s.rx_tick();
  EXPECT_EQ(s.byte(P3_RX_ARM), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(s.m.image.bytes, s.m.image.bytes + 512), next);
}

TEST(P3Cmd, RepeatedFirstSyncByteBreaksTheSync) {
  FormatMachine s(rx_format_p3cmd, 0);
  s.byte(P3_RX_ARM) = 1;
  auto bytes = with_sync(pattern(512, 1));
  // The second 0x39 fails as the second sync byte and is not tried again as a first one. Otherwise
  // the complete block behind it would have been received.
  bytes.insert(bytes.begin(), 0x39);
  s.arrive(1, bytes);
  s.rx_tick();
  EXPECT_EQ(s.byte(P3_RX_ARM), 1);
  EXPECT_EQ(s.byte(P3_RX_DONE), 0);
  EXPECT_EQ(s.m.serial.formats.p3_rx_count, 0);
  // While armed and searching for the sync, the receiver uses up bytes that do not match instead
  // of leaving them in the ring.
  EXPECT_EQ(s.port(1).rx_count, 0);
}

TEST(P3Blk, BlockOverSeveralTicksLandsAtBlkRxAddr) {
  FormatMachine s(rx_format_p3blk, 0);
  s.byte(BLK_RX_ARM) = 1;
  image_write_word(s.m.image, BLK_RX_ADDR, 0x2000);
  auto data = pattern(514, 5);
  s.arrive(1, std::vector<std::uint8_t>(data.begin(), data.begin() + 200));
  s.rx_tick();
  s.rx_tick();  // one tick without bytes is tolerated
  s.arrive(1, std::vector<std::uint8_t>(data.begin() + 200, data.end()));
  s.rx_tick();
  EXPECT_EQ(s.byte(BLK_RX_DONE), 1);
  EXPECT_EQ(s.byte(BLK_RX_ARM), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(s.m.image.bytes + 0x2000, s.m.image.bytes + 0x2000 + 514), data);
}

TEST(P3Blk, TwoIdleTicksRestartTheBlock) {
  FormatMachine s(rx_format_p3blk, 0);
  s.byte(BLK_RX_ARM) = 1;
  image_write_word(s.m.image, BLK_RX_ADDR, 0x2000);
  s.arrive(1, pattern(100, 0));
  s.rx_tick();
  s.rx_tick();
  s.rx_tick();
  EXPECT_EQ(s.m.serial.formats.blk_rx_count, 100);
  auto data = pattern(514, 77);
  // Without the reset, the first 414 of these bytes would complete the old block (100 + 414 =
  // 514), and the new data would start at 0x2064.
  s.arrive(1, data);
  s.rx_tick();  // the count is reset before this tick's bytes are taken
  EXPECT_EQ(s.byte(BLK_RX_DONE), 1);
  EXPECT_EQ(std::vector<std::uint8_t>(s.m.image.bytes + 0x2000, s.m.image.bytes + 0x2000 + 514), data);
}

TEST(P3Blk, NotArmedLeavesBytesWaiting) {
  FormatMachine s(rx_format_p3blk, 0);
  image_write_word(s.m.image, BLK_RX_ADDR, 0x2000);
  // The marker differs from the pattern's first byte, 1, so a block begun without arming would
  // show.
  s.byte(0x2000) = 0xEE;
  s.arrive(1, pattern(50, 1));
  s.rx_tick();
  EXPECT_EQ(s.port(1).rx_count, 50);
  EXPECT_EQ(s.byte(0x2000), 0xEE);
}

TEST(BlkTransmitter, SendsTheBlockThenPauses29Ticks) {
  FormatMachine s(0, tx_format_blk);
  for (int a = 0x0500; a <= 0x0701; ++a) s.byte(static_cast<Addr>(a)) = static_cast<std::uint8_t>(a * 3);
  EXPECT_EQ(s.tx_tick(), -1);  // idle
  s.byte(INPUT_READY) = 30;
  // One byte a tick for 514 ticks, which together take only one off INPUT_READY.
  for (int a = 0x0500; a <= 0x0701; ++a) ASSERT_EQ(s.tx_tick(), static_cast<std::uint8_t>(a * 3)) << a;
  EXPECT_EQ(s.byte(INPUT_READY), 29);
  for (int i = 28; i >= 0; --i) {
    EXPECT_EQ(s.tx_tick(), -1);
    EXPECT_EQ(s.byte(INPUT_READY), i);
  }
  // A further tick at 0 must leave 0 and not wrap round to 255.
  EXPECT_EQ(s.tx_tick(), -1);
  EXPECT_EQ(s.byte(INPUT_READY), 0);
}

TEST(P3BlkTransmitter, FillByteWhileIdleThenTheFrameThenPause) {
  FormatMachine s(0, tx_format_p3blk);
  for (int a = 0x04FB; a <= 0x0701; ++a) s.byte(static_cast<Addr>(a)) = static_cast<std::uint8_t>(a ^ 0x5A);
  std::uint8_t fill = s.byte(0x04FB);
  EXPECT_EQ(s.tx_tick(), fill);
  EXPECT_EQ(s.tx_tick(), fill);
  s.byte(INPUT_READY) = 30;
  // The frame is 518 bytes, the four from 0x04FC and then the 514 from 0x0500. Its first byte,
  // 0xA6, differs from the fill byte 0xA1, so a late start would be noticed.
  for (int a = 0x04FC; a <= 0x0701; ++a) ASSERT_EQ(s.tx_tick(), static_cast<std::uint8_t>(a ^ 0x5A)) << a;
  EXPECT_EQ(s.byte(INPUT_READY), 29);
  for (int i = 28; i >= 0; --i) {
    EXPECT_EQ(s.tx_tick(), fill);
    EXPECT_EQ(s.byte(INPUT_READY), i);
  }
  EXPECT_EQ(s.tx_tick(), fill);
}

TEST(Transmitters, InputReadyOneIsZeroAfterTheTick) {
  for (std::uint16_t tx : {tx_format_blk, tx_format_p3blk}) {
    FormatMachine s(0, tx);
    s.byte(INPUT_READY) = 1;
    // The whole pump runs here, not just the handler as in tx_tick.
    serial_pump(s.m);
    EXPECT_EQ(s.byte(INPUT_READY), 0);
  }
}

TEST(Formats, InitClearsInputReadyAndSkipsMissingPorts) {
  SerialMachine s(1);
  s.port(1).rx_format = 7;
  s.byte(INPUT_READY) = 9;
  formats_init(s.m);
  EXPECT_EQ(s.byte(INPUT_READY), 0);
  EXPECT_EQ(s.m.serial.formats.rx_handlers[1], no_format);
  EXPECT_EQ(s.m.serial.formats.rx_handlers[2], no_format);
}

// CRC-CCITT by a table, built independently of the bitwise step.
std::uint16_t table_crc(std::uint16_t crc, const std::vector<std::uint8_t>& bytes) {
  static std::uint16_t table[256];
  static bool made = false;
  if (!made) {
    for (int i = 0; i < 256; ++i) {
      std::uint32_t r = static_cast<std::uint32_t>(i) << 8;
      // Bits above the low 16 only move further left, and the cast below drops them. For i = 1,
      // seven shifts give 0x8000 and the eighth gives 0x11021, stored as 0x1021.
      for (int k = 0; k < 8; ++k) r = (r & 0x8000) ? (r << 1) ^ 0x1021 : r << 1;
      table[i] = static_cast<std::uint16_t>(r);
    }
    made = true;
  }
  for (std::uint8_t b : bytes) crc = static_cast<std::uint16_t>(crc << 8 ^ table[(crc >> 8 ^ b) & 0xFF]);
  return crc;
}

TEST(Crc, AgreesWithTableCrcOnRandomStrings) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 200; ++round) {
    // Lengths run from 0 to 299. For an empty string both sides must return the start value
    // unchanged.
    std::vector<std::uint8_t> bytes(rng() % 300);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    auto start = static_cast<std::uint16_t>(rng());
    std::uint16_t crc = start;
    for (std::uint8_t b : bytes) crc = crc_step(crc, b);
    ASSERT_EQ(crc, table_crc(start, bytes)) << round;
  }
  // A fixed value checks the table itself, as agreement alone would not show a mistake common to
  // both ways.
  EXPECT_EQ(table_crc(0xFFFF, {'a', 'b', 'c'}), 0x514A);
}

}  // namespace
