/*
 * Reads a key script into memory in blocks, from an open descriptor or from a path that is opened
 * first, and words the failures for the user.
 */
#include "vm/backends/key_script_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool read_key_script(int fd, const std::string& name, std::string& text, std::string& error) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    error = "cannot read the key script " + name + ": " + std::strerror(errno);
    return false;
  }
  // Regular files, pipes and sockets pass. Testing the open descriptor, not the path, means the
  // thing examined is the thing read.
  if (S_ISDIR(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    error = "the key script " + name + " is " + (S_ISDIR(st.st_mode) ? "a directory" : "a device") +
            ", not a file of keys";
    return false;
  }
  text.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // End of input is success, so an empty file gives an empty text.
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = "cannot read the key script " + name + ": " + std::strerror(errno);
      return false;
    }
    // Exactly key_script_limit bytes pass and one more is refused; text then still holds the
    // blocks read before.
    if (text.size() + static_cast<std::size_t>(n) > key_script_limit) {
      error = "the key script " + name + " is longer than 4 MiB, the most that quillon reads";
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

bool read_key_script_file(const std::string& path, std::string& text, std::string& error) {
  // O_NOCTTY keeps a terminal named by mistake from becoming the controlling one before it is
  // refused as a device.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = "cannot read the key script " + path + ": " + std::strerror(errno);
    return false;
  }
  const bool read = read_key_script(fd, path, text, error);
  ::close(fd);
  return read;
}
