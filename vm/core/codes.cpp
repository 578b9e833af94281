#include "vm/core/codes.h"

#include "vm/core/primitives.h"

static std::array<CodeInfo, 256> make_infos() {
  std::array<CodeInfo, 256> t{};
#define IPS_CODE_INFO(code, routine, name, effect) t[code] = {name, effect};
  CORE_CODES(IPS_CODE_INFO)
  CONSOLE_CODES(IPS_CODE_INFO)
  SERIAL_CODES(IPS_CODE_INFO)
  HOST_CODES(IPS_CODE_INFO)
#undef IPS_CODE_INFO
  return t;
}

const std::array<CodeInfo, 256>& code_infos() {
  static const std::array<CodeInfo, 256> infos = make_infos();
  return infos;
}

void bind_core_codes(CodeTable& t) {
#define IPS_BIND(code, routine, name, effect) t[code] = prim_##routine;
  CORE_CODES(IPS_BIND)
#undef IPS_BIND
}
