// The UART, the interrupt controller and the bus that wires them, as plain
// devices on a clock of the test's own: registers, the order of interrupt
// identification, the FIFO that an 8250 does not have, masking and which
// IRQ each COM port raises.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vm/devices/memory.h"
#include "vm/devices/pc_io.h"
#include "vm/devices/pic_8259.h"
#include "vm/devices/uart_8250.h"

namespace {

constexpr Nanos ms = 1'000'000;

// Register reads and writes, DLAB off and on, and the bits each keeps.
TEST(Uart, Registers) {
  struct Case {
    const char* what;
    bool dlab;
    int reg;
    std::uint8_t written, read;
  };
  const Case cases[] = {
      {"IER keeps its four enable bits", false, uart_ier, 0xFF, 0x0F},
      {"LCR reads back whole", false, uart_lcr, 0x1B, 0x1B},
      {"MCR keeps its five bits", false, uart_mcr, 0xFF, 0x1F},
      {"SCR is scratch", false, uart_scr, 0x5A, 0x5A},
      {"DLL under DLAB", true, uart_data, 0x0C, 0x0C},
      {"DLM under DLAB", true, uart_ier, 0x01, 0x01},
      {"LSR ignores writes", false, uart_lsr, 0x00, lsr_thr_empty | lsr_tx_empty},
      {"IIR ignores writes (the FCR of a 16550)", false, uart_iir, 0xC7, 0x01},
  };
  for (const Case& c : cases) {
    Uart8250 u;
    if (c.dlab) uart_write(u, uart_lcr, lcr_dlab, 0);
    uart_write(u, c.reg, c.written, 0);
    EXPECT_EQ(uart_read(u, c.reg), c.read) << c.what;
  }
  Uart8250 u;
  uart_write(u, uart_lcr, lcr_dlab | 0x03, 0);
  uart_write(u, uart_data, 0x80, 0);
  uart_write(u, uart_ier, 0x01, 0);
  EXPECT_EQ(uart_divisor(u), 0x0180);
  EXPECT_EQ(uart_read(u, uart_ier + 8), 0x01) << "the register number wraps at 8";
  uart_write(u, uart_lcr, 0x03, 0);
  EXPECT_EQ(uart_read(u, uart_ier), 0) << "IER is its own register beside DLM";
  EXPECT_EQ(uart_line_format(u), (LineFormat{300, 8, 'N', 1, false, false}));
}

TEST(Uart, LineFormats) {
  struct Case {
    std::uint8_t lcr;
    std::uint16_t divisor;
    LineFormat format;
    int bits;
  };
  const Case cases[] = {
      {0x03, 12, {9600, 8, 'N', 1}, 10},
      {0x1A, 12, {9600, 7, 'E', 1}, 10},
      {0x0F, 3, {38400, 8, 'O', 2}, 12},
      {0x00, 1, {115200, 5, 'N', 1}, 7},
      {0x03, 0, {0, 8, 'N', 1}, 10},
  };
  for (const Case& c : cases) {
    Uart8250 u;
    uart_write(u, uart_lcr, lcr_dlab, 0);
    uart_write(u, uart_data, static_cast<std::uint8_t>(c.divisor), 0);
    uart_write(u, uart_ier, static_cast<std::uint8_t>(c.divisor >> 8), 0);
    uart_write(u, uart_lcr, c.lcr, 0);
    EXPECT_EQ(uart_line_format(u), c.format) << int(c.lcr);
    EXPECT_EQ(uart_char_bits(u), c.bits) << int(c.lcr);
    const std::int64_t divisor = c.divisor ? c.divisor : 65536;
    EXPECT_EQ(uart_char_time(u), c.bits * divisor * 1'000'000'000 / uart_clock_rate) << int(c.lcr);
  }
}

// Interrupt identification names the highest pending source: received data,
// then THR empty, then modem status; a source that is not enabled never shows.
TEST(Uart, InterruptIdentificationPriorities) {
  struct Case {
    const char* what;
    std::uint8_t ier;
    bool data, thre, modem;
    std::uint8_t iir;
  };
  const Case cases[] = {
      {"nothing pending", 0x0F, false, false, false, 0x01},
      {"received data alone", 0x0F, true, false, false, 0x04},
      {"THR empty alone", 0x0F, false, true, false, 0x02},
      {"modem status alone", 0x0F, false, false, true, 0x00},
      {"data before THR empty", 0x0F, true, true, false, 0x04},
      {"data before modem status", 0x0F, true, false, true, 0x04},
      {"THR empty before modem status", 0x0F, false, true, true, 0x02},
      {"all three: data first", 0x0F, true, true, true, 0x04},
      {"data not enabled", 0x0E, true, true, true, 0x02},
      {"only modem status enabled", 0x08, true, true, true, 0x00},
      {"none enabled", 0x00, true, true, true, 0x01},
  };
  for (const Case& c : cases) {
    Uart8250 u;
    uart_write(u, uart_mcr, mcr_out2, 0);
    if (c.data) {
      ASSERT_TRUE(uart_receive(u, 0x41));
    }
    u.thre_pending = c.thre;
    if (c.modem) uart_set_modem_lines(u, msr_cts);
    u.ier = c.ier;
    EXPECT_EQ(uart_irq_line(u), c.iir != 0x01) << c.what;
    EXPECT_EQ(uart_read(u, uart_iir), c.iir) << c.what;
  }
}

// Each source is cleared by its own action, and the next one shows.
TEST(Uart, ReadingClearsEachSourceInTurn) {
  Uart8250 u;
  uart_write(u, uart_mcr, mcr_out2, 0);
  uart_write(u, uart_ier, 0x0B, 0);  // data, THR empty (raised at once: THR is empty), modem
  ASSERT_TRUE(uart_receive(u, 0x7E));
  uart_set_modem_lines(u, msr_dsr);
  EXPECT_FALSE(uart_receive(u, 0x7F)) << "RBR still holds a byte";
  EXPECT_EQ(uart_read(u, uart_iir), 0x04);
  EXPECT_EQ(uart_read(u, uart_data), 0x7E);
  EXPECT_EQ(uart_read(u, uart_iir), 0x02) << "reading IIR with THR empty showing clears it";
  EXPECT_EQ(uart_read(u, uart_iir), 0x00);
  EXPECT_EQ(uart_read(u, uart_msr), msr_dsr | 0x02);
  EXPECT_EQ(uart_read(u, uart_iir), 0x01);
  EXPECT_FALSE(uart_irq_line(u));
  EXPECT_TRUE(uart_receive(u, 0x7F));
}

// No FIFO: one byte of RBR, FCR writes change nothing, IIR bits 6-7 stay 0.
TEST(Uart, HasNoFifo) {
  Uart8250 u;
  uart_write(u, uart_iir, 0xC1, 0);  // enable the FIFO, trigger level 14
  uart_write(u, uart_ier, 0x01, 0);
  EXPECT_TRUE(uart_receive(u, 1));
  EXPECT_FALSE(uart_receive(u, 2)) << "the second byte waits at once: no trigger level to reach";
  EXPECT_EQ(uart_read(u, uart_iir) & 0xC0, 0);
  EXPECT_EQ(uart_read(u, uart_data), 1);
  EXPECT_TRUE(uart_receive(u, 2));
  EXPECT_EQ(uart_read(u, uart_data), 2);
}

TEST(Uart, TransmitterEmptiesOneCharacterTimeAfterTheLineTookTheByte) {
  Uart8250 u;
  uart_write(u, uart_lcr, lcr_dlab, 0);
  uart_write(u, uart_data, 12, 0);  // 9600 baud
  uart_write(u, uart_lcr, 0x03, 0);
  uart_write(u, uart_ier, 0x02, 0);
  EXPECT_EQ(uart_read(u, uart_iir), 0x02);
  uart_write(u, uart_data, 0x55, 10 * ms);
  EXPECT_EQ(uart_read(u, uart_lsr) & (lsr_thr_empty | lsr_tx_empty), 0);
  EXPECT_TRUE(uart_tx_waiting(u));
  uart_tx_handed(u, 10 * ms);
  const Nanos done = 10 * ms + uart_char_time(u);
  uart_advance(u, done - 1);
  EXPECT_EQ(uart_read(u, uart_iir), 0x01);
  uart_advance(u, done);
  EXPECT_EQ(uart_read(u, uart_lsr) & (lsr_thr_empty | lsr_tx_empty), lsr_thr_empty | lsr_tx_empty);
  EXPECT_EQ(uart_read(u, uart_iir), 0x02);
}

TEST(Uart, ModemStatusDeltas) {
  struct Case {
    std::uint8_t before, after, deltas;
  };
  const Case cases[] = {
      {0x00, msr_cts, 0x01}, {0x00, msr_dsr, 0x02}, {0x00, msr_ri, 0x00}, {msr_ri, 0x00, 0x04},
      {0x00, msr_dcd, 0x08}, {msr_cts | msr_dcd, 0x00, 0x09}, {0xF0, 0xF0, 0x00},
  };
  for (const Case& c : cases) {
    Uart8250 u;
    uart_set_modem_lines(u, c.before);
    uart_read(u, uart_msr);
    uart_set_modem_lines(u, c.after);
    EXPECT_EQ(uart_read(u, uart_msr), c.after | c.deltas) << int(c.before) << " -> " << int(c.after);
    EXPECT_EQ(uart_read(u, uart_msr), c.after) << "reading MSR clears the deltas";
  }
}

// OUT2 joins the UART's interrupt to its IRQ line.
TEST(Uart, Out2GatesTheIrqLine) {
  Uart8250 u;
  uart_write(u, uart_ier, 0x01, 0);
  ASSERT_TRUE(uart_receive(u, 9));
  EXPECT_FALSE(uart_irq_line(u));
  uart_write(u, uart_mcr, mcr_out2, 0);
  EXPECT_TRUE(uart_irq_line(u));
}

// Fixed priority, IRQ 0 highest; a request in service blocks itself and
// those below it until its end of interrupt.
TEST(Pic, PrioritiesMaskingAndEndOfInterrupt) {
  struct Case {
    const char* what;
    std::uint8_t imr, irr, isr;
    int pending;
  };
  const Case cases[] = {
      {"nothing requested", 0x00, 0x00, 0x00, -1},
      {"IRQ 4 alone", 0x00, 0x10, 0x00, 4},
      {"IRQ 3 before IRQ 4", 0x00, 0x18, 0x00, 3},
      {"IRQ 3 masked: IRQ 4", 0x08, 0x18, 0x00, 4},
      {"both masked", 0x18, 0x18, 0x00, -1},
      {"the boot mask holds IRQ 3 and 4", pic_boot_mask, 0x18, 0x00, -1},
      {"IRQ 3 in service blocks IRQ 4", 0x00, 0x10, 0x08, -1},
      {"IRQ 4 in service lets IRQ 3 through", 0x00, 0x08, 0x10, 3},
      {"IRQ 4 in service blocks another IRQ 4", 0x00, 0x10, 0x10, -1},
      {"IRQ 0 first of all", 0x00, 0xFF, 0x00, 0},
  };
  for (const Case& c : cases) {
    Pic8259 p;
    p.imr = c.imr;
    p.irr = c.irr;
    p.isr = c.isr;
    EXPECT_EQ(pic_pending(p), c.pending) << c.what;
  }
}

TEST(Pic, EdgesRequestAndTheEndOfInterruptClearsTheHighestInService) {
  Pic8259 p;
  pic_write(p, pic_mask_port, 0x00);
  EXPECT_EQ(pic_read(p, pic_mask_port), 0x00);
  pic_set_line(p, 4, true);
  EXPECT_EQ(pic_read(p, pic_command_port), 0x10);
  pic_acknowledge(p, 4);
  EXPECT_EQ(pic_read(p, pic_command_port), 0x00);
  pic_set_line(p, 4, true);
  EXPECT_EQ(pic_read(p, pic_command_port), 0x00) << "a line that stays high requests nothing more";
  pic_set_line(p, 3, true);
  pic_acknowledge(p, 3);
  EXPECT_EQ(p.isr, 0x18);
  pic_write(p, pic_command_port, 0x60);  // a specific EOI: not emulated, ignored
  EXPECT_EQ(p.isr, 0x18);
  pic_write(p, pic_command_port, pic_eoi);
  EXPECT_EQ(p.isr, 0x10) << "the non-specific EOI ends IRQ 3, the higher one";
  pic_write(p, pic_command_port, pic_eoi);
  EXPECT_EQ(p.isr, 0x00);
  pic_set_line(p, 4, false);
  pic_set_line(p, 4, true);
  EXPECT_EQ(pic_pending(p), 4) << "a new edge requests again";
}

// The bus: each COM port's UART at its base address raises its IRQ (COM1
// and COM3 IRQ 4, COM2 and COM4 IRQ 3), and the CPU takes it through the
// vector 8 + IRQ, unless masked; the default handler masks the line.
struct Bus {
  std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(conventional_size, 0);
  ConventionalMemory memory{ram.data()};  // the vector table lives in it
  PcIo io;
  std::vector<int> taken;  // the COM index each handler ran for
  Bus() { pc_io_init(io, memory); }
};

struct Wiring {
  int index;
  std::uint16_t base;
  int irq;
};

class ComWiring : public ::testing::TestWithParam<Wiring> {};

TEST_P(ComWiring, RaisesItsIrqThroughItsVector) {
  const Wiring& w = GetParam();
  Bus b;
  struct Ctx {
    Bus* bus;
    int irq;
  } ctx{&b, w.irq};
  const FarPtr handler = 0xF000'1000;
  pc_register_routine(
      b.io, handler,
      [](void* c) {
        auto* x = static_cast<Ctx*>(c);
        x->bus->taken.push_back(x->irq);
        // Reads RBR of every port, as a driver's handler drains its UART.
        for (std::uint16_t base : {std::uint16_t{0x3F8}, std::uint16_t{0x2F8}, std::uint16_t{0x3E8}, std::uint16_t{0x2E8}}) io_in_byte(x->bus->io, base);
        io_out_byte(x->bus->io, pic_command_port, pic_eoi);
      },
      &ctx);
  pc_set_vector(b.io, static_cast<std::uint8_t>(pic_vector_base + w.irq), handler);
  io_out_byte(b.io, pic_mask_port, static_cast<std::uint8_t>(0xFF & ~(1 << w.irq)));
  io_out_byte(b.io, static_cast<std::uint16_t>(w.base + uart_ier), 0x01);
  io_out_byte(b.io, static_cast<std::uint16_t>(w.base + uart_mcr), mcr_out2);
  EXPECT_EQ(io_in_byte(b.io, static_cast<std::uint16_t>(w.base + uart_ier)), 0x01) << "the UART at its base";
  ASSERT_TRUE(pc_receive_byte(b.io, w.index, 0x33));
  EXPECT_EQ(b.taken, std::vector<int>{w.irq}) << "COM" << w.index + 1;
  // Masked, the request waits; unmasked, it is taken.
  io_out_byte(b.io, pic_mask_port, 0xFF);
  ASSERT_TRUE(pc_receive_byte(b.io, w.index, 0x34));
  EXPECT_EQ(b.taken.size(), 1u);
  io_out_byte(b.io, pic_mask_port, static_cast<std::uint8_t>(0xFF & ~(1 << w.irq)));
  EXPECT_EQ(b.taken.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Ports, ComWiring,
                         ::testing::Values(Wiring{0, 0x3F8, 4}, Wiring{1, 0x2F8, 3}, Wiring{2, 0x3E8, 4},
                                           Wiring{3, 0x2E8, 3}),
                         [](const auto& p) { return "COM" + std::to_string(p.param.index + 1); });

}  // namespace
