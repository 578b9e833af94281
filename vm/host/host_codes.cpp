#include "vm/host/host_codes.h"

#include "vm/console/console_codes.h"
#include "vm/console/key_script.h"
#include "vm/core/primitives.h"
#include "vm/host/host.h"
#include "vm/machine.h"
#include "vm/serial/serial_codes.h"

// Code 76: whether a person reads the screen and types its keys, so that a
// kernel may wait for a key before output would scroll away unread. Headless,
// in script mode and while a key script types, every key comes from a script
// that knows nothing of such a wait.
void prim_screen_shown(Machine& m) {
  const bool person =
      m.host->front_end.screen_shown && !m.host->script.active && key_script_done(m.keyboard.typing.script);
  ps_push(m.image, person ? 1 : 0);
}

void bind_host_codes(CodeTable& t) { bind_code_part<CodePart::host>(t); }

void bind_all_codes(CodeTable& t) {
  bind_core_codes(t);
  bind_console_codes(t);
  bind_serial_codes(t);
  bind_host_codes(t);
}
