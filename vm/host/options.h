// This port's own command-line options (the DOS switches are in Settings).
#pragma once

#include <cstdint>
#include <string>

struct HostOptions {
  bool headless = false;        // nothing drawn, the real keyboard not read
  std::uint64_t max_ticks = 0;  // 0: no limit
  std::string dump_image;       // file for the 65536 Image bytes at the end
  std::string dump_video;       // file for the 4000 video bytes at the end
};
