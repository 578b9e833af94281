// The Image operations and the rules of the interpreter loop.
#include <string>

#include "core/core_machine.h"

namespace {

using ImageOps = CoreMachine;

// Checks the image's word, stack and text operations at the edges of memory, then the interpreter
// loop that steps through threaded code. The Loop tests write word addresses at BOOT_ADDR, call
// run_steps() with a step limit and compare the stack, the flags or the log. Each logging service
// adds one letter, so service_log shows which services ran and in what order.
TEST_F(ImageOps, WordAcrossTheEndOfScreen) {
  image_write_word(im, 0x03FF, 0xA1B2);
  EXPECT_EQ(byte(0x03FF), 0xB2);
  EXPECT_EQ(byte(0x0400), 0xA1);
  EXPECT_EQ(shown, (std::vector<std::pair<Addr, std::uint8_t>>{{0x03FF, 0xB2}}));
  EXPECT_EQ(hooks, 2);
}

TEST_F(ImageOps, WordAtTheTopWrapsToAddressZero) {
  image_write_word(im, 0xFFFF, 0x1234);
  EXPECT_EQ(byte(0xFFFF), 0x34);
  EXPECT_EQ(byte(0x0000), 0x12);
  EXPECT_EQ(shown, (std::vector<std::pair<Addr, std::uint8_t>>{{0x0000, 0x12}}));
  // The write has counted hooks too; from zero it shows that a word read calls none and a byte
  // read one.
  hooks = 0;
  EXPECT_EQ(image_read_word(im, 0xFFFF), 0x1234);
  EXPECT_EQ(hooks, 0);
  EXPECT_EQ(image_read_byte(im, 0xFFFF), 0x34);
  EXPECT_EQ(hooks, 1);
}

TEST_F(ImageOps, StacksStartBelowTheirEmptyValuesAndCallNoHook) {
  ps_push(im, 0x1111);
  EXPECT_EQ(im.ps, 0xFFF6);
  EXPECT_EQ(word_at(0xFFF6), 0x1111);
  rs_push(im, 0x2222);
  EXPECT_EQ(im.rs, 0x04EE);
  EXPECT_EQ(word_at(0x04EE), 0x2222);
  EXPECT_EQ(ps_pop(im), 0x1111);
  EXPECT_EQ(rs_pop(im), 0x2222);
  put(0xFFF8, 0xCAFE);
  EXPECT_EQ(ps_pop(im), 0xCAFE);  // popping the empty stack reads above it
  EXPECT_EQ(im.ps, 0xFFFA);
  EXPECT_EQ(hooks, 0);
  EXPECT_TRUE(shown.empty());
}

TEST_F(ImageOps, TextArgumentsKeepTheir255FirstCharacters) {
  for (int i = 0; i < 300; ++i) byte(static_cast<Addr>(0xFF00 + i)) = static_cast<std::uint8_t>('a' + i % 26);
  // The two pushed cells land at 0xFFF4 to 0xFFF7, inside the text, which runs on past 0xFFFF to
  // address 0; so only its length and first letters are compared.
  push({0xFF00, 300});
  Text t = pop_text(im);
  EXPECT_EQ(t.size(), 255u);
  EXPECT_EQ(t.substr(0, 3), "abc");
  EXPECT_EQ(hooks, 300);  // the dropped bytes are read too
  EXPECT_EQ(im.ps, PS_EMPTY);
  push({0x1234, 0});
  EXPECT_EQ(pop_text(im), "");
}

// Services that log their slot, for the order of the tick services.
std::string service_log;
// A service gets nothing but the machine, so each letter needs a function of its own.
template <char Name>
void log_service(Machine&) {
  service_log += Name;
}
void edit_keys_stops(Machine& m) {
  service_log += 'e';
  m.interp.stop_requested = true;
}
void service_ticks_again(Machine& m) {
  service_log += 's';
  m.interp.tick_pending = true;
}
void prim_test_tick(Machine& m) { m.interp.tick_pending = true; }
constexpr Cell tick_code = 254;

class Loop : public CoreMachine {
 protected:
  void SetUp() override {
    // Goes first: it fills the service table with no_tick_service and would wipe out the log
    // services set below.
    CoreMachine::SetUp();
    service_log.clear();
    auto& s = m.interp.tick_services;
    s = {log_service<'c'>, log_service<'i'>, log_service<'e'>, log_service<'f'>, log_service<'s'>};
    m.interp.code_table[stop_code] = prim_test_stop;
    m.interp.code_table[tick_code] = prim_test_tick;
    m.interp.ip = BOOT_ADDR;
  }
};

TEST_F(Loop, OnlyTheLowByteOfTheCodeFieldCounts) {
  list(BOOT_ADDR, {word(0x0A0F)});
  push({2, 3});
  EXPECT_EQ(run_steps(m, 1), 1u);
  EXPECT_EQ(stack(), std::vector<Cell>{5});
  EXPECT_EQ(m.interp.ip, BOOT_ADDR + 2);
}

TEST_F(Loop, FreeCodesDoNothingAndTheNextCellRuns) {
  Addr lit = word(10);
  // 0x0181 counts as 129, also free. Four free words, the literal with its inline 9, and the stop
  // make the six steps.
  list(BOOT_ADDR, {word(62), word(100), word(253), word(0x0181), lit, 9, word(stop_code)});
  EXPECT_EQ(run_steps(m, 100), 6u);
  EXPECT_EQ(stack(), std::vector<Cell>{9});
  EXPECT_EQ(im.rs, RS_EMPTY);
}

TEST_F(Loop, TickServicesRunOnceInOrderAfterThePrimitive) {
  Addr lit = word(10);
  list(BOOT_ADDR, {word(tick_code), lit, 1, lit, 2});
  run_steps(m, 1);
  EXPECT_EQ(service_log, "ciefs");
  EXPECT_FALSE(m.interp.tick_pending);
  run_steps(m, 2);
  EXPECT_EQ(service_log, "ciefs");
  EXPECT_EQ(m.ticks, 1u);
}

TEST_F(Loop, StopFromEditKeysStillRunsFeedAndSerialPump) {
  m.interp.tick_services[tick_edit_keys] = edit_keys_stops;
  Addr nop = word(0);
  list(BOOT_ADDR, {word(tick_code), nop, nop});
  EXPECT_EQ(run_steps(m, 100), 1u);
  EXPECT_EQ(service_log, "ciefs");
  EXPECT_TRUE(m.interp.stop_requested);
}

// The last service sets the flag again while the services are running; the loop clears it after
// them, so no second round follows.
TEST_F(Loop, TickDuringTheServicesIsClearedWithThem) {
  m.interp.tick_services[tick_serial_pump] = service_ticks_again;
  list(BOOT_ADDR, {word(tick_code)});
  run_steps(m, 1);
  EXPECT_FALSE(m.interp.tick_pending);
}

}  // namespace
