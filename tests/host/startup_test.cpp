// Start-up order and the exit chain, in-process.
#include "vm/host/startup.h"

#include <memory>

#include "scratch.h"
#include "vm/host/host.h"
#include "vm/machine.h"

namespace {

std::vector<int> ran;
void step_a(Machine&) { ran.push_back(1); }
void step_b(Machine&) { ran.push_back(2); }
void step_c(Machine& m) {
  ran.push_back(3);
  // A step that registers another while the chain runs: it runs as well, next.
  exit_chain_register(m.exit_chain, step_a);
}

TEST(ExitChain, RunsNewestFirstEachOnce) {
  auto m = std::make_unique<Machine>();
  ran.clear();
  exit_chain_register(m->exit_chain, step_a);
  exit_chain_register(m->exit_chain, step_b);
  exit_chain_register(m->exit_chain, step_c);
  exit_chain_run(m->exit_chain, *m);
  EXPECT_EQ(ran, (std::vector<int>{3, 1, 2, 1}));
  EXPECT_TRUE(m->exit_chain.steps.empty());
  exit_chain_run(m->exit_chain, *m);
  EXPECT_EQ(ran.size(), 4u);
}

class StartUp : public Scratch {
 protected:
  OwnedMachine m = new_machine();
  // Wired as quillon wires it when standard input and output are no terminal.
  void start_up(const std::vector<std::string>& switches) {
    m->host->options.headless = true;
    Wiring w;
    w.switches = switches;
    ASSERT_EQ(wire_machine(*m, w), "");
  }
  void TearDown() override {
    machine_shutdown(*m);
    Scratch::TearDown();
  }
};

TEST_F(StartUp, RegistersTheShutdownStepsInTheTableOrder) {
  write_file(dir / "QUILLON.CFG", "NOBIOS=TRUE\r\nDESKTOP-KERNAL-BIN=K.BIN\r\n");
  enter();
  start_up({});
  // The serial records, file slots, screen, timer, Image and macro list take
  // resources; shutdown runs their steps newest first.
  std::vector<ShutdownStep> expected = {uart_exit,  file_table_exit, console_exit,
                                        timer_exit, image_release,   release_macros};
  EXPECT_EQ(m->exit_chain.steps, expected);
  // The configuration is read before the timer and screen steps that use it.
  EXPECT_EQ(m->settings.kernel_path, "K.BIN");
  EXPECT_FALSE(m->timer.use_bios_wait);
  EXPECT_EQ(m->image.access_hook, count_tick_hook);
  ASSERT_NE(m->image.bytes, nullptr);
  EXPECT_EQ(m->image.ps, PS_EMPTY);
  EXPECT_EQ(m->image.rs, RS_EMPTY);
  EXPECT_EQ(m->interp.tick_services[tick_clock], clock_tick);
  EXPECT_EQ(m->interp.tick_services[tick_serial_pump], serial_pump);
}

TEST_F(StartUp, BiosWaitByDefault) {
  write_file(dir / "QUILLON.CFG", "\r\n");
  enter();
  start_up({});
  EXPECT_TRUE(m->timer.use_bios_wait);
  EXPECT_EQ(m->image.access_hook, wait_tick_hook);
}

TEST_F(StartUp, SwitchesReachTheSteps) {
  enter();
  start_up({"/nobios"});
  EXPECT_TRUE(m->settings.config_missing);
  EXPECT_EQ(m->image.access_hook, count_tick_hook);
}

TEST_F(StartUp, ImageReleaseGivesTheMemoryBack) {
  enter();
  start_up({});
  EXPECT_EQ(m->memory.blocks, 1);
  exit_chain_run(m->exit_chain, *m);
  EXPECT_EQ(m->memory.blocks, 0);
  EXPECT_EQ(m->image.bytes, nullptr);
}

}  // namespace
