#include "vm/host/config.h"

#include "vm/machine.h"

void read_configuration(Machine& m, const std::vector<std::string>&) {
  m.settings = Settings{};
  m.settings.config_missing = true;
}
