/*
 * Maps conventional memory from a memory file, so that a second view of the same pages can be laid
 * out elsewhere on request.
 */
#include "vm/backends/host_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "vm/devices/memory.h"

namespace {

constexpr std::uint32_t host_page = 0x1000;

// With a null address the kernel picks the place; otherwise MAP_FIXED replaces whatever is mapped
// there, so the address must lie in a range this record owns.
void* map_shared(void* at, std::uint32_t size, int fd, std::uint32_t offset) {
  int flags = MAP_SHARED | (at ? MAP_FIXED : 0);
  return mmap(at, size, PROT_READ | PROT_WRITE, flags, fd, offset);
}

}  // namespace

// Without a memory file the megabyte is private pages and the Image gets no
// window: host_pages_window says so.
HostPages::HostPages() {
  fd = memfd_create("quillon-memory", MFD_CLOEXEC);
  if (fd >= 0 && ftruncate(fd, conventional_size) != 0) {
    close(fd);
    fd = -1;
  }
  void* p = fd >= 0 ? map_shared(nullptr, conventional_size, fd, 0)
                    : mmap(nullptr, conventional_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) std::abort();  // no host memory at all, as a failed new would end
  base = static_cast<std::uint8_t*>(p);
}

HostPages::~HostPages() {
  // One call frees both views, as they lie inside the single range reserved for the window.
  if (window) munmap(window, image_window_size);
  munmap(base, conventional_size);
  if (fd >= 0) close(fd);
}

std::uint8_t* host_pages_window(HostPages& pages, std::uint32_t offset) {
  if (pages.fd < 0 || offset % host_page != 0 || offset + image_block_size > conventional_size) return nullptr;
  if (!pages.window) {
    // Reserves 0x11000 bytes without access first, so that the block and its repeated page can be
    // put side by side without overwriting foreign mappings.
    void* p = mmap(nullptr, image_window_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    pages.window = static_cast<std::uint8_t*>(p);
  }
  if (map_shared(pages.window, image_block_size, pages.fd, offset) == MAP_FAILED ||
      map_shared(pages.window + image_block_size, host_page, pages.fd, offset) == MAP_FAILED)
    return nullptr;
  return pages.window;
}
