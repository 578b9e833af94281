// The machine's subsystems on their own, linked without the terminal, the
// host threads and the program (subsystems.cmake): what they reach of the
// host goes through the hooks that the program wires, and runs without them.
#include <gtest/gtest.h>

#include "vm/devices/pc_keys.h"
#include "vm/machine.h"

namespace {

TEST(Subsystems, TheIoBusWithoutAHostDropsWhatItSends) {
  auto m = std::make_unique<Machine>();
  PcIo& io = m->serial.pc;
  pc_io_init(io, m->memory);
  io_out_byte(io, com_bases[0], 'A');
  EXPECT_EQ(io.com[0].tx_unconnected, 1u) << "no host line: the byte went nowhere";
  EXPECT_EQ(io_in_byte(io, 0x100), 0xFF) << "no device at the port";
  cpu_disable_interrupts(io);
  EXPECT_TRUE(pc_receive_byte(io, 0, 'B'));
  EXPECT_FALSE(pc_receive_byte(io, 0, 'C')) << "RBR still holds B";
  cpu_enable_interrupts(io);
  EXPECT_EQ(io_in_byte(io, com_bases[0]), 'B');
}

TEST(Subsystems, AKeyScriptWaitsOnTheHostSide) {
  auto m = std::make_unique<Machine>();
  Typing& t = m->keyboard.typing;
  std::string error;
  ASSERT_TRUE(parse_key_script("ab{Enter}", t.script, error)) << error;
  EXPECT_EQ(t.script.steps.size(), 3u);
  EXPECT_FALSE(typing_done(t));
  typing_enqueue(t, pc_char_key('c'));
  EXPECT_EQ(t.queue.size(), 1u);
}

}  // namespace
