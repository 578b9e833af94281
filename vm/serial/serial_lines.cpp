/*
 * Attaches a line to each COM port that has an option, lists the ports in BIOS memory and only
 * then starts the lines; the first error stops them and is returned as text.
 */
#include "vm/machine.h"

std::string attach_serial_lines(Machine& m) {
  PcIo& io = m.serial.pc;
  pc_io_init(io, m.memory);
  int highest = 0;
  for (int i = 0; i < pc_com_count; ++i) {
    const std::string& text = m.options.com[static_cast<std::size_t>(i)];
    if (text.empty()) continue;
    LineAddress where;
    std::string error = parse_line_address(text, where);
    if (error.empty()) error = pc_attach_line(io, i, where);
    if (!error.empty()) {
      pc_stop_lines(io);
      return "--com" + std::to_string(i + 1) + ": " + error;
    }
    // With only the third option given, highest becomes 3.
    highest = i + 1;
  }
  bios_list_serial_ports(m.memory, highest);
  pc_start_lines(io);
  return "";
}
