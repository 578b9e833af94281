/*
 * Gives the program its plain host services: file size, whole-file writes, a copy that keeps an
 * existing target, standard stream checks and a timed key wait. Regular files are written to a
 * sibling named with the process id and then renamed or linked into place, so a reader of the
 * target name sees the old content or the complete new one. The copy builds on the whole-file
 * write, and both report failure as text, where an empty string from the write means success.
 */
#include "vm/backends/host_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

std::optional<std::uint64_t> host_regular_file_size(const std::string& path) {
  struct stat st;
  // stat follows links, so a link to a regular file yields that file's size.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool std_streams_are_terminals() { return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO); }

bool std_output_is_terminal() { return ::isatty(STDOUT_FILENO); }

void host_wait_for_key(int timeout_ms, bool (*give_up)()) {
  termios saved;
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  // Without ICANON a single key makes the input readable, with no Enter needed; ISIG is left as it
  // was.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  constexpr int slice_ms = 50;
  int got = 0;
  // Time is counted in slices, so give_up is asked about every 50 ms and the wait rounds up: 120
  // ms runs slices at 0, 50 and 100. A poll cut short by a signal returns -1 and still counts as a
  // slice.
  for (int waited = 0; waited < timeout_ms && got <= 0 && !give_up(); waited += slice_ms) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    got = ::poll(&p, 1, slice_ms);
  }
  if (got > 0) {
    // The key and whatever else it sent (an escape sequence) are taken, so
    // they reach neither the kernel nor the shell.
    ::tcflush(STDIN_FILENO, TCIFLUSH);
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

namespace {

std::string write_all(int fd, const std::uint8_t* bytes, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so it is reported as EIO instead of looping forever.
    if (n <= 0) return std::strerror(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// A device, a FIFO or a link that leads nowhere yet: written through, as a
// shell's ">" does, and never replaced by a file of its own.
std::string write_in_place(const std::string& path, const std::uint8_t* bytes, std::size_t count) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return std::strerror(errno);
  std::string err = write_all(fd, bytes, count);
  // A close error counts only if the writing went well; otherwise the first error is kept.
  if (::close(fd) != 0 && err.empty()) err = std::strerror(errno);
  return err;
}

}  // namespace

std::string host_write_file(const std::string& path, const std::uint8_t* bytes, std::size_t count) {
  std::string target = path;
  struct stat link, st;
  if (::lstat(path.c_str(), &link) == 0) {
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
      return write_in_place(path, bytes, count);
    }
    // A link to a regular file: the file it names is replaced, the link stays.
    if (S_ISLNK(link.st_mode)) {
      if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
      }
    }
  }
  // The sibling lies in the target's own directory because rename cannot cross file systems.
  std::string part = target + ".part" + std::to_string(::getpid());
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::strerror(errno);
  std::string err = write_all(fd, bytes, count);
  if (!err.empty()) {
    ::close(fd);
    ::unlink(part.c_str());
    return err;
  }
  // A failed close skips the rename, so the target keeps its old content.
  if (::close(fd) != 0 || std::rename(part.c_str(), target.c_str()) != 0) {
    // errno is saved first, as unlink may overwrite it.
    int e = errno;
    ::unlink(part.c_str());
    return std::strerror(e);
  }
  return {};
}

CopyOutcome host_copy_new_file(const std::string& from, const std::string& to, std::string& error) {
  struct stat st;
  // lstat also finds a link that leads nowhere, so such a link is kept too.
  if (::lstat(to.c_str(), &st) == 0) return CopyOutcome::kept;
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    error = "cannot read " + from + ": " + std::strerror(errno);
    return CopyOutcome::failed;
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read " + from + ": " + std::strerror(errno);
      ::close(in);
      return CopyOutcome::failed;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  ::close(in);
  std::string part = to + ".part" + std::to_string(::getpid());
  std::string why = host_write_file(part, bytes.data(), bytes.size());
  if (!why.empty()) {
    error = "cannot write " + to + ": " + why;
    return CopyOutcome::failed;
  }
  // link() never replaces an entry, so a file that appeared meanwhile stays.
  if (::link(part.c_str(), to.c_str()) != 0) {
    int err = errno;
    ::unlink(part.c_str());
    // Losing the race to another creator counts as kept, not as a failure.
    if (err == EEXIST) return CopyOutcome::kept;
    error = "cannot write " + to + ": " + std::strerror(err);
    return CopyOutcome::failed;
  }
  ::unlink(part.c_str());
  return CopyOutcome::copied;
}

std::string host_program_path() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  // readlink cuts a long path silently, so a completely filled buffer is taken as truncated and
  // refused.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

bool host_read_standard_input(std::string& bytes, std::size_t limit, std::string& error) {
  bytes.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    // Checked before appending, so bytes never grows past limit; input of exactly limit bytes is
    // accepted.
    if (bytes.size() + static_cast<std::size_t>(n) > limit) {
      error = "it holds more than " + std::to_string(limit) + " bytes";
      return false;
    }
    bytes.append(buf, static_cast<std::size_t>(n));
  }
}

bool std_input_is_piped() {
  struct stat st;
  return ::fstat(STDIN_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode) || S_ISSOCK(st.st_mode));
}
