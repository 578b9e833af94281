#include "vm/console/console_codes.h"

void bind_console_codes(CodeTable& t) {
#define IPS_BIND(code, routine, name, effect) t[code] = prim_##routine;
  CONSOLE_CODES(IPS_BIND)
#undef IPS_BIND
}
