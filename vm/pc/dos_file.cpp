/*
 * Opens, reads and closes host files under DOS names, with the host file descriptor itself as the
 * DOS handle and host errors turned into DOS error numbers.
 */
#include "vm/pc/dos_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "vm/pc/dos_names.h"

int dos_error_from_errno(int err) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return 5;
    case EBADF: return 6;
    default: return 5;
  }
}

int dos_open_read(const Text& dos_name, DosHandle& h) {
  std::string path;
  if (int err = dos_resolve(dos_name, DosNameUse::existing, path)) return err;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return dos_error_from_errno(errno);
  // DOS refuses to open a directory as a file: access denied.
  struct stat st;
  // On POSIX systems a read-only open of a directory succeeds, so the type has to be checked
  // afterwards.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return 5;
  }
  // h is set only on success; after an error the caller's handle is unchanged.
  h = fd;
  return 0;
}

int dos_read(DosHandle h, std::uint8_t* buf, std::uint32_t n, std::uint32_t& got) {
  got = 0;
  for (;;) {
    ssize_t r = ::read(h, buf, n);
    if (r >= 0) {
      got = static_cast<std::uint32_t>(r);
      return 0;
    }
    // A read interrupted by a signal is simply repeated.
    if (errno != EINTR) return errno == EISDIR ? 5 : 30;  // 30: read fault
  }
}

void dos_close(DosHandle& h) {
  if (h >= 0) ::close(h);
  // Resetting the handle makes a second close do nothing.
  h = no_dos_handle;
}
