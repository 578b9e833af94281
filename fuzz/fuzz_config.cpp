// Reads arbitrary QUILLON.CFG text and command-line switches: whatever the
// bytes, the reader must not crash and must leave texts of at most 255
// characters and one of the three kernel paths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vm/host/config.h"
#include "vm/host/startup.h"
#include "vm/machine.h"

namespace {

constexpr int fuzz_ports = 4;
PortRecord* records = new PortRecord[fuzz_ports];

PortRecord* fuzz_record(Machine&, int n) { return n >= 1 && n <= fuzz_ports ? &records[n - 1] : nullptr; }
void fuzz_open(Machine&, int n) {
  if (n < 1 || n > fuzz_ports) std::abort();
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

// The input is the file's bytes, then optionally two zero bytes and the
// switches, separated by single zero bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t cut = input.find(std::string_view("\0\0", 2));
  std::string_view file = input.substr(0, cut);
  std::vector<std::string> switches;
  if (cut != std::string_view::npos) {
    std::string_view rest = input.substr(cut + 2);
    while (!rest.empty()) {
      std::size_t z = rest.find('\0');
      switches.emplace_back(rest.substr(0, z));
      rest = z == std::string_view::npos ? std::string_view() : rest.substr(z + 1);
    }
  }

  // The reader starts from the defaults itself, so one machine serves every input.
  static Machine* m = new_machine().release();
  m->serial.port_count = fuzz_ports;
  read_configuration_text(*m, file, switches, ConfigPorts{fuzz_record, fuzz_open});

  const Settings& s = m->settings;
  for (const Text* t : {&s.desktop_kernel_path, &s.remote_kernel_path, &s.ipsx_kernel_path, &s.oscli_command,
                        &s.kernel_path})
    check(t->size() <= text_max);
  check(s.kernel_path == (s.kernel_choice == 1   ? s.remote_kernel_path
                          : s.kernel_choice == 2 ? s.ipsx_kernel_path
                                                 : s.desktop_kernel_path));

  ConfigLine l = split_config_line(file.substr(0, text_max));
  check(l.key.size() <= text_max && l.value.size() <= text_max);
  (void)parse_number(file);
  (void)parse_real(file);
  return 0;
}
