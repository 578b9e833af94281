// The port driver at register level: what port_open programs into the UART,
// the interrupt controller and the vector table, and the rings' limits.
#include "serial_machine.h"

namespace {

// A row gives the settings passed to open and the register values expected. The divisor is
// normally 115200 / baud, so 9600 gives 12. Line control holds data bits minus 5 in bits 0-1, two
// stop bits in bit 2, parity on in bit 3 and even parity in bit 4: 7 bits with even parity is 0x02
// + 0x08 + 0x10 = 0x1A.
struct LineCase {
  std::uint16_t baud;
  char parity;
  int data_bits, stop_bits;
  std::uint16_t divisor;
  std::uint8_t line_control;
};

class PortOpenLine : public ::testing::TestWithParam<LineCase> {};

// Checks the port record and the emulated UART separately, since a right value in one does not
// prove the other was written.
TEST_P(PortOpenLine, ProgramsDivisorAndLineControl) {
  const LineCase& c = GetParam();
  SerialMachine s(1);
  s.open(1, c.baud, c.parity, c.data_bits, c.stop_bits);
  EXPECT_EQ(s.port(1).divisor, c.divisor);
  EXPECT_EQ(s.port(1).line_control, c.line_control);
  EXPECT_EQ(s.in(0x3FB), c.line_control);
  // Bit 7 of line control switches ports 0x3F8 and 0x3F9 from data and interrupt enable to the low
  // and high divisor bytes. A divisor such as 768 (0x300) shows only in the high one.
  s.out(0x3FB, static_cast<std::uint8_t>(c.line_control | 0x80));
  EXPECT_EQ(s.in(0x3F8) | s.in(0x3F9) << 8, c.divisor);
}

// The odd rows pin the fallbacks: parity 'x' counts as none, 9 data bits are programmed as 8, and
// 57600 is expected to give 1047, not the quotient 2.
INSTANTIATE_TEST_SUITE_P(Table, PortOpenLine,
                         ::testing::Values(LineCase{9600, 'E', 7, 1, 12, 0x1A}, LineCase{19200, 'N', 8, 2, 6, 0x07},
                                           LineCase{57600, 'N', 8, 1, 1047, 0x03},
                                           LineCase{1200, 'N', 8, 1, 96, 0x03}, LineCase{150, 'O', 5, 1, 768, 0x08},
                                           LineCase{38400, 'x', 6, 2, 3, 0x05}, LineCase{300, 'N', 9, 1, 384, 0x03}));

TEST(PortOpen, RecordsStartClosedWithDefaults) {
  SerialMachine s(2);
  EXPECT_EQ(s.m.serial.port_count, 2);
  for (int n = 1; n <= 2; ++n) {
    EXPECT_EQ(s.port(n).baud, 1200);
    EXPECT_EQ(s.port(n).parity, 'N');
    EXPECT_EQ(s.port(n).data_bits, 8);
    EXPECT_EQ(s.port(n).stop_bits, 1);
    EXPECT_EQ(s.port(n).is_open, 0);
  }
  // Port numbers start at 1, so with two ports both 0 and 3 lie just outside the range and give
  // null.
  EXPECT_EQ(port_record(s.m, 0), nullptr);
  EXPECT_EQ(port_record(s.m, 3), nullptr);
  EXPECT_EQ(s.m.heap_used, 2 * sizeof(PortRecord));
}

TEST(PortOpen, NoPortsWithoutLines) {
  SerialMachine s(0);
  EXPECT_EQ(s.m.serial.port_count, 0);
  port_open(s.m, 1);  // ignored
  EXPECT_EQ(s.in(0x21), pic_boot_mask);
}

// The vector is 8 plus the IRQ number and the mask is 1 shifted by it: IRQ 4 gives 0x0C and 0x10,
// IRQ 3 gives 0x0B and 0x08. Ports 1 and 3 share one line, 2 and 4 the other.
struct IrqCase {
  int port;
  std::uint16_t base;
  std::uint8_t vector, mask;
  FarPtr handler;
};

class PortOpenIrq : public ::testing::TestWithParam<IrqCase> {};

TEST_P(PortOpenIrq, InstallsHandlerAndUnmasksThenCloseRestores) {
  const IrqCase& c = GetParam();
  SerialMachine s(4);
  FarPtr before = dos_get_vector(s.m.memory, c.vector);
  EXPECT_EQ(before, bios_default_irq_handler);
  // A set bit in the controller's mask register blocks that line, so the bit must be set before
  // open and after close, and clear in between.
  EXPECT_TRUE(s.in(0x21) & c.mask);
  s.open(c.port);
  EXPECT_EQ(s.port(c.port).data_reg, c.base);
  EXPECT_EQ(s.port(c.port).irq_vector, c.vector);
  EXPECT_EQ(dos_get_vector(s.m.memory, c.vector), c.handler);
  EXPECT_FALSE(s.in(0x21) & c.mask);
  EXPECT_EQ(s.in(static_cast<std::uint16_t>(c.base + 4)), 0x0B);  // DTR, RTS, OUT2
  EXPECT_EQ(s.in(static_cast<std::uint16_t>(c.base + 1)), 0x01);  // received data only
  port_close(s.m, c.port);
  EXPECT_TRUE(s.in(0x21) & c.mask);
  EXPECT_EQ(dos_get_vector(s.m.memory, c.vector), before);
  // Comparing the whole register shows that open and close left the other lines' bits alone.
  EXPECT_EQ(s.in(0x21), pic_boot_mask);
}

INSTANTIATE_TEST_SUITE_P(Bases, PortOpenIrq,
                         ::testing::Values(IrqCase{1, 0x3F8, 0x0C, 0x10, irq4_handler_address},
                                           IrqCase{2, 0x2F8, 0x0B, 0x08, irq3_handler_address},
                                           IrqCase{3, 0x3E8, 0x0C, 0x10, irq4_handler_address},
                                           IrqCase{4, 0x2E8, 0x0B, 0x08, irq3_handler_address}));

// At the second open the vector already points to the driver's own handler. Saving it again would
// make uart_exit restore that instead of the BIOS default. The new divisor shows that the line
// settings are still applied.
TEST(PortOpen, ReopenKeepsTheFirstSavedVector) {
  SerialMachine s(2);
  s.open(2);
  s.open(2, 9600);
  EXPECT_EQ(s.port(2).divisor, 12);
  uart_exit(s.m);
  EXPECT_EQ(dos_get_vector(s.m.memory, 0x0B), bios_default_irq_handler);
  EXPECT_EQ(s.in(0x21), pic_boot_mask);
}

TEST(Reception, InterruptMovesBytesIntoTheRingInOrder) {
  SerialMachine s(2);
  s.open(1);
  s.open(2);
  s.arrive(1, {1, 2, 3});
  s.arrive(2, {9});
  EXPECT_EQ(s.port(1).rx_count, 3);
  EXPECT_EQ(s.port(2).rx_count, 1);
  EXPECT_EQ(s.run(137, {1}), std::vector<Cell>{1});
  EXPECT_EQ(s.run(137, {1}), std::vector<Cell>{2});
  EXPECT_EQ(s.run(138, {1}), std::vector<Cell>{1});
  EXPECT_EQ(s.run(137, {2}), std::vector<Cell>{9});
  EXPECT_EQ(s.run(138, {2}), std::vector<Cell>{0});
  EXPECT_EQ(s.in(0x20), 0);  // nothing requested or left in service
}

TEST(Reception, ClosedPortTakesNoBytesAndTheLineWaits) {
  SerialMachine s(1);
  s.arrive(1, {7});  // RBR holds it; the interrupt is not enabled
  EXPECT_TRUE(s.in(0x3FD) & lsr_data_ready);
  EXPECT_EQ(s.run(138, {1}), std::vector<Cell>{0});
  s.open(1);
  // Opening enables the interrupt, and the waiting byte is taken at once.
  EXPECT_EQ(s.port(1).rx_count, 1);
  EXPECT_EQ(s.run(137, {1}), std::vector<Cell>{7});
}

TEST(Reception, MaskedLineHoldsTheByteUntilUnmasked) {
  SerialMachine s(1);
  s.open(1);
  // Bit 4 is the line of port 1. The byte's request stays pending while it is masked, and clearing
  // the bit delivers it with no further arrival.
  s.out(0x21, static_cast<std::uint8_t>(s.in(0x21) | 0x10));
  s.arrive(1, {5});
  EXPECT_EQ(s.port(1).rx_count, 0);
  s.out(0x21, static_cast<std::uint8_t>(s.in(0x21) & ~0x10));
  EXPECT_EQ(s.port(1).rx_count, 1);
}

TEST(Reception, DisabledInterruptsDeferDelivery) {
  SerialMachine s(1);
  s.open(1);
  cpu_disable_interrupts(s.m.serial.pc);
  std::uint8_t b = 3;
  // Delivery from this thread inside the critical section waits for STI.
  pc_line_received(s.m.host->pc_lines, 0, &b, 1);
  EXPECT_EQ(s.port(1).rx_count, 0);
  cpu_enable_interrupts(s.m.serial.pc);
  EXPECT_EQ(s.port(1).rx_count, 1);
}

TEST(Ring, HoldsAtMost4096AndDropsNewBytes) {
  SerialMachine s(1);
  s.open(1);
  // The values count up from 0 and wrap at 256. Of 4106 bytes the last 10 find the ring full and
  // are counted as dropped.
  s.arrive_run(1, 4096 + 10, 0);
  EXPECT_EQ(s.port(1).rx_count, 4096);
  EXPECT_EQ(s.port(1).rx_dropped, 10u);
  // The oldest bytes are all still there, in order.
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(s.run(137, {1}), std::vector<Cell>{static_cast<Cell>(i & 0xFF)});
  EXPECT_EQ(s.run(138, {1}), std::vector<Cell>{0});
  s.arrive(1, {0xAB});
  EXPECT_EQ(s.run(137, {1}), std::vector<Cell>{0xAB});
}

TEST(Ring, FlushThenTheNextByteIsTheNextReceived) {
  SerialMachine s(1);
  s.open(1);
  s.arrive_run(1, 100, 1);
  s.run(153, {1});
  EXPECT_EQ(s.port(1).rx_count, 0);
  // Flushing moves the head back to 0 as well as clearing the count, so the next byte received
  // lands in the first slot, checked below.
  EXPECT_EQ(s.port(1).rx_head, 0);
  s.arrive(1, {42, 43});
  EXPECT_EQ(s.run(137, {1}), std::vector<Cell>{42});
  EXPECT_EQ(s.port(1).rx_buf[0], 42);
}

TEST(Ring, FullTransmitRingIsLeftUnchanged) {
  SerialMachine s(1);
  s.open(1);
  // Code 152 takes a count, an address and a port, and gives the number accepted: 4096 of the 5000
  // asked for. Nothing pumps here, so the ring stays full.
  EXPECT_EQ(s.run(152, {5000, 0x2000, 1}), std::vector<Cell>{4096});
  EXPECT_EQ(s.port(1).tx_count, 4096);
  std::vector<std::uint8_t> before(s.port(1).tx_buf, s.port(1).tx_buf + ring_size);
  s.run(136, {0x55, 1});
  EXPECT_EQ(s.port(1).tx_count, 4096);
  EXPECT_EQ(std::vector<std::uint8_t>(s.port(1).tx_buf, s.port(1).tx_buf + ring_size), before);
  // Head and tail also meet in an empty ring; only tx_count tells full from empty.
  EXPECT_EQ(s.port(1).tx_head, s.port(1).tx_tail);
}

TEST(Primitives, ReceiveBlockTakesWhatWaits) {
  SerialMachine s(1);
  s.open(1);
  s.arrive(1, {10, 11, 12, 13});
  // The count is an upper limit: 10 asked for, 4 waiting, 4 given. The call does not wait for
  // more, and a second one gives 0.
  EXPECT_EQ(s.run(151, {10, 0x3000, 1}), std::vector<Cell>{4});
  EXPECT_EQ(s.byte(0x3000), 10);
  EXPECT_EQ(s.byte(0x3003), 13);
  EXPECT_EQ(s.run(151, {10, 0x3000, 1}), std::vector<Cell>{0});
}

TEST(Primitives, ClosedAndMissingPortsQueueNothing) {
  SerialMachine s(1);
  // A closed or missing port gives back the full count asked for, even above the ring's 4096,
  // though nothing is queued. The result alone is therefore no proof that bytes were accepted.
  EXPECT_EQ(s.run(152, {5000, 0x2000, 1}), std::vector<Cell>{5000});
  EXPECT_EQ(s.run(152, {7, 0x2000, 9}), std::vector<Cell>{7});
  s.run(136, {1, 1});
  EXPECT_EQ(s.run(139, {1}), std::vector<Cell>{0});
  EXPECT_EQ(s.run(138, {9}), std::vector<Cell>{0});
  EXPECT_EQ(s.run(137, {9}), std::vector<Cell>{0});
  // These two calls have no result to check; they only have to return with a port number that has
  // no record.
  s.run(153, {9});
  s.run(136, {1, 0});
}

TEST(Primitives, QueuedByteWaitsUntilThePump) {
  SerialMachine s(1);
  s.open(1);
  s.run(136, {0x41, 1});
  EXPECT_EQ(s.run(139, {1}), std::vector<Cell>{1});
  serial_pump(s.m);
  EXPECT_EQ(s.run(139, {1}), std::vector<Cell>{0});
  EXPECT_EQ(s.m.serial.pc.com[0].tx_unconnected, 1u);  // no host line: the byte went nowhere
}

// With this kernel choice serial_pump leaves the three bytes queued, where the test above sees its
// byte leave.
TEST(Primitives, IpsXKernelHasNoPump) {
  SerialMachine s(1);
  s.m.settings.kernel_choice = 2;
  s.open(1);
  formats_init(s.m);
  s.run(152, {3, 0x2000, 1});
  serial_pump(s.m);
  EXPECT_EQ(s.run(139, {1}), std::vector<Cell>{3});
}

TEST(Primitives, IoPortsAndFarMemory) {
  SerialMachine s(2);
  // The arguments are segment, then offset. A count of 2 from bit 9 up is 0x0400 in the word at
  // 0040:0010, so its high byte at offset 0x11 reads 0x04.
  EXPECT_EQ(s.run(132, {0x0040, 0x0011}), std::vector<Cell>{0x04});  // two ports: bits 9-11 = 2
  EXPECT_EQ(s.run(133, {0x0040, 0x0002}), std::vector<Cell>{0x2F8});
  // Segment times 16 plus offset gives 0x12350 here, the same address as 1235:0000 below. The low
  // byte is stored first, so 0xEF is read there.
  s.run(135, {0xBEEF, 0x1234, 0x0010});
  EXPECT_EQ(s.run(133, {0x1234, 0x0010}), std::vector<Cell>{0xBEEF});
  EXPECT_EQ(s.run(132, {0x1235, 0x0000}), std::vector<Cell>{0xEF});  // the same physical byte
  // 0xFFFF0 + 0x10 is 0x100000, one past the last address. Only the low byte of 0x177 is stored.
  s.run(134, {0x177, 0xFFFF, 0x0010});  // wraps at 1 MiB to physical 0
  EXPECT_EQ(s.m.memory.bytes[0], 0x77);
  EXPECT_EQ(s.run(154, {0x0378}), std::vector<Cell>{0xFF});  // nothing there
  EXPECT_EQ(s.run(155, {0x0378}), std::vector<Cell>{0xFFFF});
  s.run(130, {0x1AB, 0x2FF});  // scratch register of COM2
  EXPECT_EQ(s.run(154, {0x2FF}), std::vector<Cell>{0xAB});
  s.run(131, {0x1234, 0x21});  // mask register, then 0x22 (nothing)
  EXPECT_EQ(s.run(154, {0x21}), std::vector<Cell>{0x34});
}

TEST(Primitives, CrcOfAbc) {
  SerialMachine s(0);
  std::vector<Cell> st = {0xFFFF};
  for (char c : std::string("abc")) st = s.run(50, {st[0], static_cast<Cell>(c)});
  // The CRC with polynomial 0x1021 is 0x514A; the cell holds it with its two bytes swapped.
  EXPECT_EQ(st, std::vector<Cell>{0x4A51});
  // Only the low byte of the byte cell counts.
  EXPECT_EQ(s.run(50, {0xFFFF, 0x161}), s.run(50, {0xFFFF, 0x61}));
}

}  // namespace
