// The pages of conventional memory in a browser: one block of WebAssembly
// memory. WebAssembly cannot map a page twice, so the Image's window is its
// 64 KiB block alone, and the core tests for the cell at 0xFFFF
// (image_window_wraps in vm/core/image.h).
#include "vm/backends/host_pages.h"

#include <cstdlib>

#include "vm/devices/memory.h"

HostPages::HostPages() {
  base = static_cast<std::uint8_t*>(std::calloc(conventional_size, 1));
  if (!base) std::abort();  // no memory at all, as a failed new would end
}

HostPages::~HostPages() { std::free(base); }

std::uint8_t* host_pages_window(HostPages& pages, std::uint32_t offset) {
  if (offset + image_block_size > conventional_size) return nullptr;
  pages.window = pages.base + offset;
  return pages.window;
}
