#include "vm/backends/dos_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vm/backends/dos_names.h"

int dos_error_from_errno(int err) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ENOTEMPTY: return 5;
    case EBADF: return 6;
    case EXDEV: return 17;  // not the same device
    case ESPIPE:
    case EINVAL: return 25;  // seek error
    // Host errors without a closer match, such as EIO, also read as access denied.
    default: return 5;
  }
}

std::string dos_error_text(int dos_error) {
  switch (dos_error) {
    case 1: return "invalid function";
    case 2: return "file not found";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 6: return "invalid handle";
    case 17: return "not the same device";
    case 25: return "seek error";
    case 29: return "write fault";
    case 30: return "read fault";
    default: return "DOS error " + std::to_string(dos_error);
  }
}

static int resolve(const Text& dos_name, bool create, std::string& path) {
  return dos_resolve(dos_name, create ? DosNameUse::create : DosNameUse::existing, path);
}

// The error of a failed read or write that has no closer DOS number.
static int transfer_error(int err, int fault) { return err == EBADF ? 6 : err == EISDIR ? 5 : fault; }

// Opens path, retrying on EINTR. DOS refuses to open a directory as a file:
// access denied. The kernel's files must be regular files too: a FIFO would
// block the open, and with it the whole machine, until a peer came, and a
// device or socket is nothing a kernel can load or save; so they are
// refused the same way, looked at before the open and, opened without
// waiting, once more after it.
static int open_file(const std::string& path, int flags, mode_t mode, bool regular_only, DosHandle& h) {
  struct stat st;
  if (regular_only && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return 5;
  int fd;
  do fd = ::open(path.c_str(), flags | (regular_only ? O_NONBLOCK : 0), mode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return dos_error_from_errno(errno);
  const bool known = ::fstat(fd, &st) == 0;
  if (known && (S_ISDIR(st.st_mode) || (regular_only && !S_ISREG(st.st_mode)))) {
    ::close(fd);
    return 5;
  }
  if (regular_only) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  h = fd;
  return 0;
}

static int open_dos(const Text& dos_name, std::uint16_t open_mode, std::uint16_t attributes, std::uint16_t action,
                    bool regular_only, DosHandle& h) {
  int flags = O_CLOEXEC | O_NOCTTY;
  switch (open_mode & 7) {
    case 0: flags |= O_RDONLY; break;
    case 1: flags |= O_WRONLY; break;
    case 2: flags |= O_RDWR; break;
    default: return 12;  // invalid access code
  }
  const int if_exists = action & 0x0F;
  const int if_missing = action >> 4 & 0x0F;
  if (if_exists > 2 || if_missing > 1 || action > 0xFF || action == 0) return 1;
  if (if_missing == 1) flags |= O_CREAT;
  if (if_exists == 0) flags |= O_EXCL;
  if (if_exists == 2) flags |= O_TRUNC;

  std::string path;
  if (int err = resolve(dos_name, if_missing == 1, path)) return err;
  const mode_t mode = (attributes & 1) ? 0444 : 0666;
  return open_file(path, flags, mode, regular_only, h);
}

int dos_open(const Text& dos_name, std::uint16_t open_mode, std::uint16_t attributes, std::uint16_t action,
             DosHandle& h) {
  return open_dos(dos_name, open_mode, attributes, action, true, h);
}

int dos_open_read(const Text& dos_name, DosHandle& h) {
  return open_dos(dos_name, dos_access_read, 0, dos_action_open, false, h);
}

int dos_open_file_read(const Text& dos_name, DosHandle& h) {
  return open_dos(dos_name, dos_access_read, 0, dos_action_open, true, h);
}

int dos_open_host_read(const std::string& host_path, DosHandle& h) {
  if (host_path.empty() || host_path.find('\0') != std::string::npos) return 2;
  return open_file(host_path, O_RDONLY | O_CLOEXEC | O_NOCTTY, 0, false, h);
}

std::string host_open_failure_reason(const std::string& host_path) {
  if (host_path.empty()) return std::strerror(ENOENT);
  int fd;
  // O_NONBLOCK keeps this probe from hanging on a FIFO that has no writer.
  do fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::strerror(errno);
  struct stat st;
  const bool directory = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  return directory ? std::strerror(EISDIR) : std::string();
}

std::string dos_open_failure_reason(const Text& dos_name) {
  std::string path;
  switch (resolve(dos_name, false, path)) {
    case 0: return host_open_failure_reason(path);
    case 2: return std::strerror(ENOENT);
    default: break;
  }
  // A directory on the way is missing or is a file: the longest leading
  // part of the name that resolves tells which.
  for (std::size_t end = dos_name.size(); end > 0; --end) {
    // For A\B\C.TXT this tries A\B, then A. If A\B is a plain file, the reason is "not a
    // directory"; if only A resolves, and is a directory, B is what is missing.
    if (dos_name[end - 1] != '\\' && dos_name[end - 1] != '/') continue;
    std::string prefix_path;
    if (end > 1 && resolve(dos_name.substr(0, end - 1), false, prefix_path) == 0) {
      struct stat st;
      const bool directory = ::stat(prefix_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      return std::strerror(directory ? ENOENT : ENOTDIR);
    }
  }
  return std::strerror(ENOENT);
}

int dos_read(DosHandle h, std::uint8_t* buf, std::uint32_t n, std::uint32_t& got) {
  got = 0;
  for (;;) {
    ssize_t r = ::read(h, buf, n);
    if (r >= 0) {
      got = static_cast<std::uint32_t>(r);
      return 0;
    }
    if (errno != EINTR) return transfer_error(errno, 30);
  }
}

int dos_write(DosHandle h, const std::uint8_t* buf, std::uint32_t n, std::uint32_t& put) {
  put = 0;
  // A short write is continued from where it stopped. Once put is above 0, an error other than
  // EINTR ends the loop with 0 and the short count, so callers must compare put with n.
  while (put < n) {
    ssize_t r = ::write(h, buf + put, n - put);
    if (r > 0) {
      put += static_cast<std::uint32_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    // A full disk is no error for DOS: it writes what fits and says how much.
    if (r == 0 || errno == ENOSPC || errno == EDQUOT || errno == EFBIG || put > 0) return 0;
    return transfer_error(errno, 29);
  }
  return 0;
}

int dos_seek(DosHandle h, std::uint32_t offset, std::uint8_t method, std::uint32_t& position) {
  long long base = 0;
  // Methods 1 and 2 take the offset as signed: FFFFFFFCh is -4, so method 2 on a 10-byte file
  // gives position 6. Method 0 replaces this with the unsigned value.
  long long delta = static_cast<std::int32_t>(offset);
  switch (method) {
    case 0: delta = offset; break;
    case 1: {
      off_t cur = ::lseek(h, 0, SEEK_CUR);
      if (cur < 0) return dos_error_from_errno(errno);
      base = cur;
      break;
    }
    case 2: {
      // Taking the size from fstat leaves the file position alone, so a target refused below moves
      // nothing.
      struct stat st;
      if (::fstat(h, &st) != 0) return dos_error_from_errno(errno);
      base = st.st_size;
      break;
    }
    default: return 1;
  }
  // The new position must fit the 32 bits that DOS hands back.
  long long target = base + delta;
  if (target < 0 || target > 0xFFFFFFFFLL) return 25;
  if (::lseek(h, static_cast<off_t>(target), SEEK_SET) < 0) return dos_error_from_errno(errno);
  position = static_cast<std::uint32_t>(target);
  return 0;
}

int dos_commit(DosHandle h) {
  if (::fsync(h) == 0) return 0;
  // Devices and pipes hold nothing to commit.
  if (errno == EINVAL || errno == EROFS) return 0;
  return errno == EBADF ? 6 : 29;
}

int dos_close(DosHandle& h) {
  if (h < 0) return 6;
  int r = ::close(h);
  // Cleared before the result is looked at, so a second close returns 6 instead of closing a
  // descriptor number that may have been reused.
  h = no_dos_handle;
  // After EINTR the descriptor is gone on Linux; only a real failure counts.
  if (r != 0 && errno != EINTR) return errno == EBADF ? 6 : 29;
  return 0;
}

int dos_file_length(DosHandle h, std::uint32_t& length) {
  struct stat st;
  if (::fstat(h, &st) != 0) return dos_error_from_errno(errno);
  if (st.st_size < 0 || st.st_size > 0xFFFFFFFFLL) return 25;
  length = static_cast<std::uint32_t>(st.st_size);
  return 0;
}

int dos_delete(const Text& dos_name) {
  std::string path;
  if (int err = resolve(dos_name, false, path)) return err;
  if (::unlink(path.c_str()) != 0) return dos_error_from_errno(errno);
  return 0;
}

int dos_rename(const Text& old_name, const Text& new_name) {
  std::string from, to;
  if (int err = resolve(old_name, false, from)) return err;
  if (int err = resolve(new_name, true, to)) return err;
#if defined(__EMSCRIPTEN__)
  // The browser's file system has neither the no-replace rename nor links;
  // the page's Worker is alone at its drive, so a look first is enough.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return dos_error_from_errno(EEXIST);
  if (::rename(from.c_str(), to.c_str()) != 0) return dos_error_from_errno(errno);
#else
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return dos_error_from_errno(errno);
  // A file system without the no-replace rename: a new link cannot replace
  // an existing name either.
  if (::link(from.c_str(), to.c_str()) != 0) return dos_error_from_errno(errno);
  if (::unlink(from.c_str()) != 0) {
    int err = errno;
    ::unlink(to.c_str());
    return dos_error_from_errno(err);
  }
#endif
  return 0;
}

int dos_replacement_begin(const Text& dos_name, DosReplacement& r) {
  r = DosReplacement{};
  if (int err = resolve(dos_name, true, r.target)) return err;
  struct stat st;
  bool exists = ::stat(r.target.c_str(), &st) == 0;
  if (exists) {
    // DOS refuses to replace a directory or a read-only file; a FIFO, device
    // or socket is no file of the kernel's either (see open_file).
    if (!S_ISREG(st.st_mode) || ::access(r.target.c_str(), W_OK) != 0) return 5;
    // The new file replaces what a link points to, not the link.
    if (char* real = ::realpath(r.target.c_str(), nullptr)) {
      r.target = real;
      std::free(real);
    }
  } else if (errno != ENOENT) {
    return dos_error_from_errno(errno);
  }
  const std::string::size_type slash = r.target.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : r.target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? r.target : r.target.substr(slash + 1);
  for (unsigned attempt = 0;; ++attempt) {
    r.temporary = dir + "." + base + ".new" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    r.handle = ::open(r.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (r.handle >= 0) break;
    if (errno != EEXIST || attempt == 100) {
      int err = errno;
      r.temporary.clear();
      return dos_error_from_errno(err);
    }
  }
  if (exists) ::fchmod(r.handle, st.st_mode & 07777);
  return 0;
}

int dos_replacement_finish(DosReplacement& r) {
  int err = dos_commit(r.handle);
  int close_err = dos_close(r.handle);
  if (!err) err = close_err;
  if (!err && ::rename(r.temporary.c_str(), r.target.c_str()) != 0) err = 29;
  if (err) ::unlink(r.temporary.c_str());
  r.temporary.clear();
  return err;
}

// Does nothing after dos_replacement_finish or a failed begin, as both leave no handle and no
// temporary name. For a device or pipe it only closes the handle; bytes already written stay
// written.
void dos_replacement_abandon(DosReplacement& r) {
  if (r.handle >= 0) dos_close(r.handle);
  if (!r.temporary.empty()) ::unlink(r.temporary.c_str());
  r.temporary.clear();
}
