// Settings: the machine as QUILLON.CFG and the DOS switches set it, filled
// once by the configuration reader.
#pragma once

#include <cstdint>

#include "common/text.h"

struct Settings {
  bool use_bios_wait = true;   // false: ticks come from counting Image accesses
  bool set_clock = false;      // set the IPS clock from the host clock at start
  bool show_clock = false;     // show the clock in the bottom frame line
  bool slow_video = false;
  Text desktop_kernel_path;
  Text remote_kernel_path;
  Text ipsx_kernel_path;
  Text oscli_command;
  double utc_offset = 0.0;     // hours by which local time is ahead of UTC
  std::uint8_t kernel_choice = 0;  // 0 desktop, 1 remote, 2 IPS-X; others desktop
  Text kernel_path;
  Text kernel_path_as_written;  // kernel_path as QUILLON.CFG spells it, for messages
  bool config_missing = false;  // QUILLON.CFG could not be opened: the kernel load ends with error 103
};
