// The inner interpreter.
//
// An IPS kernel is indirect-threaded code. A word is a code field (one cell)
// followed by its parameter field; a colon definition's parameter field is a
// list of cells, each the address of another word's code field:
//
//        header       code field  parameter field
//   +--------------+-----------+------+------+------+
//   | len code link|   0x0001  | @DUP | @ +  | @RET |    a colon definition
//   +--------------+-----------+------+------+------+
//                                 |
//                                 v
//                  +-----------+
//                  |   0x0011  |   DUP: code 17, no parameter field
//                  +-----------+
//
// One step: wp = the cell at ip, ip += 2; cw = the code field at wp, wp += 2;
// call CodeTable[cw & 0xFF]. The primitive finds its parameter field at wp
// and any inline operands at ip. "enter" (code 1) pushes ip and sets ip = wp;
// "return" (code 4) pops it back. Between two primitives the loop tests
// tick_pending and runs the periodic services once per tick.
#include "vm/core/interp.h"

#include "vm/core/clock.h"
#include "vm/machine.h"
#include "vm/pc/dos_file.h"

void no_tick_service(Machine&) {}

void dispatch(Machine& m, Cell cw) { m.interp.code_table[cw & 0xFF](m); }

static void no_operation(Machine&) {}

void fill_code_table(CodeTable& t, void (*bind)(CodeTable&)) {
  t.fill(no_operation);
  if (bind) bind(t);
}

static void load_kernel(Machine& m) {
  const Settings& s = m.settings;
  if (s.config_missing) runtime_error(m, 103, "QUILLON.CFG could not be opened, so no kernel file is configured");
  if (s.kernel_path.empty()) runtime_error(m, 2, "QUILLON.CFG names no kernel file for the chosen kernel");
  DosHandle h = no_dos_handle;
  if (int err = dos_open_read(s.kernel_path, h))
    runtime_error(m, err, "cannot open the kernel file " + s.kernel_path);
  std::uint8_t buf[4096];
  Addr counter = 0;
  for (;;) {
    std::uint32_t got = 0;
    if (dos_read(h, buf, sizeof buf, got) != 0) {
      dos_close(h);
      runtime_error(m, 100, "read error in the kernel file " + s.kernel_path);
    }
    if (got == 0) break;
    for (std::uint32_t i = 0; i < got; ++i) image_write_byte(m.image, counter++, buf[i]);
  }
  dos_close(h);
}

void load_kernel_and_bind(Machine& m, void (*bind)(CodeTable&)) {
  load_kernel(m);
  fill_code_table(m.interp.code_table, bind);
  m.interp.ip = BOOT_ADDR;
  m.feed.feed_open = false;
  m.keyboard.cursor_pos = INPUT_AREA;
  if (m.settings.set_clock) set_clock_from_dos(m);
  m.interp.stop_requested = false;
  m.keyboard.insert_mode = 1;
}

void run_tick_services(Machine& m) {
  Interp& in = m.interp;
  for (TickService service : in.tick_services) service(m);
  in.tick_pending = false;
  ++m.ticks;
  if (m.options.max_ticks != 0 && m.ticks >= m.options.max_ticks) in.stop_requested = true;
}

void interpreter_step(Machine& m) {
  Interp& in = m.interp;
  in.wp = image_read_word(m.image, in.ip);
  in.ip = static_cast<Addr>(in.ip + 2);
  in.cw = image_read_word(m.image, in.wp);
  in.wp = static_cast<Addr>(in.wp + 2);
  in.code_table[in.cw & 0xFF](m);
  if (in.tick_pending) run_tick_services(m);
}

void run_interpreter(Machine& m) {
  do interpreter_step(m);
  while (!m.interp.stop_requested);
}

std::uint64_t run_steps(Machine& m, std::uint64_t max_steps) {
  std::uint64_t n = 0;
  while (n < max_steps) {
    interpreter_step(m);
    ++n;
    if (m.interp.stop_requested) break;
  }
  return n;
}
