/*
 * Carries the bytes of a serial line over a host serial device, a pseudo-terminal or a TCP
 * connection, either made outwards or accepted on a listening socket. line_open makes the first
 * connection in the caller's thread; line_start then runs a reader thread that passes received
 * bytes to the receiver and reopens a lost connection. Writing, setting the format and asking for
 * the modem status are done from outside that thread, so they share the descriptor and format with
 * it under the line's lock. line_close stops the thread and frees the line, which must not be used
 * afterwards.
 */
#include "vm/backends/serial_line.h"

#include <fcntl.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

// Made by line_open and freed by line_close. Once the reader runs, it alone changes fd, so it
// reads fd without the lock but takes the lock to change it.
struct SerialLine {
  LineAddress where;
  std::mutex lock;  // fd and format; taken by the writer and by the reader when it closes or reopens
  int fd = -1;
  // Stays open when a peer leaves, so that the next one can be accepted on the same port.
  int listen_fd = -1;
  int wake[2] = {-1, -1};  // a byte here stops the reader thread
  std::atomic<bool> connected{false};
  bool has_modem_lines = false;
  // Until a format is set, a device keeps the bit rate it already had.
  bool format_set = false;
  LineFormat format;
  LineReceiver receiver = nullptr;
  void* ctx = nullptr;
  std::thread reader;
};

namespace {

// Counts for each address tried: a host name with two silent addresses can take 10 seconds.
constexpr int connect_timeout_ms = 5000;
// Reconnecting in the background waits less, so that the end of the program
// never waits long for the reader thread.
constexpr int reconnect_timeout_ms = 1000;
constexpr int first_retry_ms = 100;
constexpr int last_retry_ms = 5000;

std::string errno_text(int e) { return std::strerror(e); }

std::string device_open_error(const std::string& path, int e) {
  switch (e) {
    case EACCES:
      return "cannot open " + path +
             ": permission denied; add your user to the dialout group (sudo usermod -aG dialout $USER), log in "
             "again and retry";
    case EBUSY: return path + " is in use by another program (it holds the device for exclusive use)";
    case ENOENT: return path + " does not exist (is the adapter plugged in?)";
    default: return "cannot open " + path + ": " + errno_text(e);
  }
}

// Setting fd to -1 makes a second call harmless; closing the old number again could hit a file
// opened since.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

speed_t speed_for(std::uint32_t baud) {
  struct Row {
    std::uint32_t baud;
    speed_t speed;
  };
  static const Row rows[] = {{50, B50},       {75, B75},       {110, B110},     {134, B134},
                             {150, B150},     {200, B200},     {300, B300},     {600, B600},
                             {1200, B1200},   {1800, B1800},   {2400, B2400},   {4800, B4800},
                             {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600},
                             {115200, B115200}};
  // The nearest standard rate.
  const Row* best = &rows[0];
  for (const Row& r : rows) {
    // Signed 64-bit differences cannot wrap. On a tie the lower rate stays: 14400 is 4800 away
    // from both 9600 and 19200, so 9600 is chosen.
    std::int64_t d = static_cast<std::int64_t>(r.baud) - baud, bd = static_cast<std::int64_t>(best->baud) - baud;
    if ((d < 0 ? -d : d) < (bd < 0 ? -bd : bd)) best = &r;
  }
  return best->speed;
}

// Raw bytes, no flow control, the receiver on, modem lines not needed to open.
void apply_format(SerialLine& l) {
  // TCP has no terminal settings. The format stays stored all the same, and the caller holds the
  // lock if another thread could be using the line.
  if (l.fd < 0 || l.where.kind != LineKind::device) return;
  termios t{};
  if (tcgetattr(l.fd, &t) != 0) return;
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  // The size bits are a field, not flags, so they must be cleared before a new size is put in. The
  // other bits may be left over from whoever used the device before.
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSIZE | PARENB | PARODD | CSTOPB);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (l.format_set) {
    const LineFormat& f = l.format;
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    // A size outside 5 to 8 becomes 8, which keeps the index below within 0 to 3.
    int data = f.data_bits < 5 || f.data_bits > 8 ? 8 : f.data_bits;
    t.c_cflag |= sizes[data - 5];
    if (f.parity == 'E') t.c_cflag |= PARENB;
    if (f.parity == 'O') t.c_cflag |= PARENB | PARODD;
    if (f.stop_bits == 2) t.c_cflag |= CSTOPB;
    cfsetispeed(&t, speed_for(f.baud));
    cfsetospeed(&t, speed_for(f.baud));
  } else {
    t.c_cflag |= CS8;
  }
  tcsetattr(l.fd, TCSANOW, &t);
  // DTR and RTS are no part of termios. Each ioctl changes only the bit in its mask and leaves the
  // other line alone.
  if (l.format_set && l.has_modem_lines) {
    int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    ioctl(l.fd, l.format.dtr ? TIOCMBIS : TIOCMBIC, &dtr);
    ioctl(l.fd, l.format.rts ? TIOCMBIS : TIOCMBIC, &rts);
  }
}

int open_device(SerialLine& l, std::string& error) {
  const std::string& path = l.where.path;
  // O_NONBLOCK keeps the open from waiting for a carrier and later keeps a write from stalling
  // under the lock. O_NOCTTY keeps the device from becoming the program's controlling terminal.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = device_open_error(path, errno);
    return -1;
  }
  if (!isatty(fd)) {
    ::close(fd);
    error = path + " is not a serial device or pseudo-terminal";
    return -1;
  }
  // The flock stops only programs that ask for the same lock; TIOCEXCL below makes ordinary later
  // opens fail with EBUSY.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first because close may change errno.
    int e = errno;
    ::close(fd);
    error = e == EWOULDBLOCK ? path + " is in use by another program (another quillon?)" : device_open_error(path, e);
    return -1;
  }
  ioctl(fd, TIOCEXCL);
  int bits = 0;
  // Fails on a pseudo-terminal. The answer also decides what line_modem_status reports and whether
  // the line needs pacing.
  l.has_modem_lines = ioctl(fd, TIOCMGET, &bits) == 0;
  return fd;
}

int connect_tcp(const std::string& host, const std::string& port, int timeout_ms, std::string& error) {
  addrinfo hints{}, *found = nullptr;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    error = "cannot find " + host + ":" + port + ": " + gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  error = "cannot connect to " + host + ":" + port;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int r = connect(fd, a->ai_addr, a->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      // If poll times out, this value stays and is reported like any other connect error;
      // otherwise SO_ERROR gives the real outcome, 0 for success.
      int soerr = ETIMEDOUT;
      socklen_t len = sizeof soerr;
      if (poll(&p, 1, timeout_ms) == 1) getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
      r = soerr == 0 ? 0 : -1;
      errno = soerr;
    }
    if (r != 0) {
      error = "cannot connect to " + host + ":" + port + ": " + errno_text(errno);
      close_fd(fd);
    }
  }
  freeaddrinfo(found);
  if (fd >= 0) {
    // line_write sends single bytes, which the kernel might otherwise hold back until earlier ones
    // are acknowledged.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

int listen_tcp(const std::string& address, const std::string& port, std::string& error) {
  addrinfo hints{}, *found = nullptr;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  // With no address given, only programs on this host can connect.
  std::string host = address.empty() ? "127.0.0.1" : address;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    error = "cannot listen on " + host + ":" + port + ": " + gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // Lets a restarted program bind the port while connections of the previous run are still in
    // TIME_WAIT.
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1) != 0) {
      error = "cannot listen on " + host + ":" + port + ": " + errno_text(errno);
      close_fd(fd);
    }
  }
  freeaddrinfo(found);
  return fd;
}

// Opens (or reopens) the connection itself; for listen, only the socket.
bool connect_line(SerialLine& l, int timeout_ms, std::string& error) {
  int fd = -1;
  switch (l.where.kind) {
    case LineKind::device: fd = open_device(l, error); break;
    case LineKind::tcp: fd = connect_tcp(l.where.host, l.where.port, timeout_ms, error); break;
    case LineKind::listen:
      // Success here means only that the socket listens; connected stays false until reader_loop
      // accepts a peer.
      if (l.listen_fd < 0) l.listen_fd = listen_tcp(l.where.host, l.where.port, error);
      return l.listen_fd >= 0;
    case LineKind::none: return false;
  }
  if (fd < 0) return false;
  // Taken only after the slow part, so a writer is not held up while a connection is being made.
  std::lock_guard<std::mutex> hold(l.lock);
  l.fd = fd;
  // Gives a reopened device the format that was last set, even if that happened while it was gone.
  apply_format(l);
  l.connected = true;
  return true;
}

void lose_connection(SerialLine& l) {
  // Under the lock, so that no writer uses the descriptor number after it is closed.
  std::lock_guard<std::mutex> hold(l.lock);
  l.connected = false;
  close_fd(l.fd);
}

// Waits for fd to be readable; false when the thread is to stop (or after
// timeout_ms, when given).
bool wait_readable(SerialLine& l, int fd, int timeout_ms, bool& ready) {
  pollfd p[2] = {{l.wake[0], POLLIN, 0}, {fd, POLLIN, 0}};
  ready = false;
  // Without an fd this is a sleep of timeout_ms that line_close can cut short.
  int n = poll(p, fd >= 0 ? 2 : 1, timeout_ms);
  if (n < 0) return errno == EINTR;
  // The wake byte is never read out, so every later wait also says stop.
  if (p[0].revents) return false;
  // Hang-ups and errors count as ready too; the read that follows then finds the loss.
  ready = fd >= 0 && p[1].revents != 0;
  return true;
}

void reader_loop(SerialLine* line) {
  SerialLine& l = *line;
  int retry_ms = first_retry_ms;
  std::uint8_t buf[512];
  bool quiet = true;  // the reader found nothing waiting when it last looked
  for (;;) {
    bool ready = false;
    if (!l.connected) {
      quiet = true;
      if (l.where.kind == LineKind::listen && l.listen_fd >= 0) {
        if (!wait_readable(l, l.listen_fd, -1, ready)) return;
        if (!ready) continue;
        int fd = accept4(l.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard<std::mutex> hold(l.lock);
        l.fd = fd;
        l.connected = true;
        continue;
      }
      std::string ignored;
      if (!connect_line(l, reconnect_timeout_ms, ignored)) {
        if (!wait_readable(l, -1, retry_ms, ready)) return;
        // The waits run 100, 200, 400 and so on to 3200, then stay at 5000, since 6400 would pass
        // the limit.
        retry_ms = retry_ms * 2 > last_retry_ms ? last_retry_ms : retry_ms * 2;
        continue;
      }
      retry_ms = first_retry_ms;
    }
    // A look without waiting tells whether bytes were already there. If so, quiet stays false
    // after a read, and the receiver knows that the stream went on without a gap.
    if (!wait_readable(l, l.fd, 0, ready)) return;
    if (!ready) {
      quiet = true;
      if (!wait_readable(l, l.fd, -1, ready)) return;
      if (!ready) continue;
    }
    ssize_t n = ::read(l.fd, buf, sizeof buf);
    if (n > 0) {
      // May block until the receiver has room. Nothing is read meanwhile, so the host's buffers
      // fill up.
      l.receiver(l.ctx, buf, static_cast<std::size_t>(n), quiet);
      quiet = false;
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      lose_connection(l);
      // The device or peer is gone: wait a moment before the first reopen.
      if (!wait_readable(l, -1, first_retry_ms, ready)) return;
    }
  }
}

bool split_host_port(const std::string& rest, std::string& host, std::string& port) {
  // The last colon splits, since an IPv6 address has colons of its own: [::1]:4000 gives ::1 and
  // 4000.
  std::size_t colon = rest.rfind(':');
  if (colon == std::string::npos) return false;
  host = rest.substr(0, colon);
  port = rest.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return true;
}

bool valid_port(const std::string& port) {
  // At most five digits, so stoi sees no more than 99999 and cannot throw.
  if (port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  int n = std::stoi(port);
  return n >= 1 && n <= 65535;
}

}  // namespace

// The address is reset and partly filled in even when an error text comes back, so look at the
// result before using it.
std::string parse_line_address(const std::string& text, LineAddress& where) {
  where = LineAddress{};
  where.text = text;
  if (text.empty()) return "the line is empty: give a device path, tcp:HOST:PORT or listen:PORT";
  if (text.rfind("tcp:", 0) == 0) {
    where.kind = LineKind::tcp;
    if (!split_host_port(text.substr(4), where.host, where.port) || where.host.empty() || !valid_port(where.port))
      return "\"" + text + "\" is not tcp:HOST:PORT with a port from 1 to 65535";
    return "";
  }
  if (text.rfind("listen:", 0) == 0) {
    where.kind = LineKind::listen;
    std::string rest = text.substr(7);
    // listen:4000 leaves the host empty, which listen_tcp takes as the loopback address.
    if (rest.find(':') == std::string::npos) where.port = rest;
    else split_host_port(rest, where.host, where.port);
    if (!valid_port(where.port))
      return "\"" + text + "\" is not listen:PORT or listen:ADDRESS:PORT with a port from 1 to 65535";
    return "";
  }
  where.kind = LineKind::device;
  where.path = text;
  // Any other text is taken as a device path; whether it is one shows only when the line is
  // opened.
  return "";
}

// An outgoing connection counts even when its host is this machine.
bool line_reaches_network(const LineAddress& where) {
  if (where.kind == LineKind::tcp) return true;
  if (where.kind != LineKind::listen || where.host.empty() || where.host == "localhost") return false;
  in_addr v4{};
  if (inet_pton(AF_INET, where.host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) != 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, where.host.c_str(), &v6) == 1) return !IN6_IS_ADDR_LOOPBACK(&v6);
  // Other host names are not looked up and count as reaching the network.
  return true;
}

SerialLine* line_open(const LineAddress& where, std::string& error) {
  auto* l = new SerialLine;
  l->where = where;
  if (!connect_line(*l, connect_timeout_ms, error) || pipe2(l->wake, O_CLOEXEC) != 0) {
    if (error.empty()) error = "cannot make a pipe: " + errno_text(errno);
    close_fd(l->fd);
    close_fd(l->listen_fd);
    delete l;
    return nullptr;
  }
  return l;
}

// The receiver and ctx must be set before the thread starts, as it reads them without the lock.
// Call this once per line: assigning over a running std::thread ends the program.
void line_start(SerialLine* l, LineReceiver receiver, void* ctx) {
  l->receiver = receiver;
  l->ctx = ctx;
  l->reader = std::thread(reader_loop, l);
}

void line_close(SerialLine* l) {
  if (!l) return;
  if (l->reader.joinable()) {
    char stop = 1;
    if (::write(l->wake[1], &stop, 1) < 0) {
      // The pipe cannot be full: it only ever holds this one byte.
    }
    // Waits for a receiver call in progress, so the caller must first make a blocked receiver
    // return and must not hold a lock it needs. stop_lines sets its stopping flag and wakes the
    // receiver before it comes here.
    l->reader.join();
  }
  close_fd(l->fd);
  close_fd(l->listen_fd);
  close_fd(l->wake[0]);
  close_fd(l->wake[1]);
  delete l;
}

LineWrite line_write(SerialLine* l, std::uint8_t b) {
  std::lock_guard<std::mutex> hold(l->lock);
  if (l->fd < 0) return LineWrite::unconnected;
  // MSG_NOSIGNAL makes a vanished peer an error result instead of a SIGPIPE that would end the
  // process.
  ssize_t n = l->where.kind == LineKind::device ? ::write(l->fd, &b, 1) : ::send(l->fd, &b, 1, MSG_NOSIGNAL);
  if (n == 1) return LineWrite::taken;
  // The descriptor does not block, so a full buffer shows up here; the byte was not taken and can
  // be offered again.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return LineWrite::refused;
  // The reader thread notices the loss and closes the line.
  return LineWrite::unconnected;
}

void line_set_format(SerialLine* l, const LineFormat& format) {
  std::lock_guard<std::mutex> hold(l->lock);
  // format_set is tested as well, because the first format may equal the default one and must
  // still reach the device.
  if (l->format_set && l->format == format) return;
  l->format = format;
  l->format_set = true;
  apply_format(*l);
}

std::uint8_t line_modem_status(SerialLine* l) {
  std::lock_guard<std::mutex> hold(l->lock);
  // With the connection gone, all modem lines read as down.
  if (l->fd < 0) return 0;
  int bits = 0;
  if (l->has_modem_lines && ioctl(l->fd, TIOCMGET, &bits) == 0) {
    std::uint8_t msr = 0;
    if (bits & TIOCM_CTS) msr |= 0x10;
    if (bits & TIOCM_DSR) msr |= 0x20;
    if (bits & TIOCM_RI) msr |= 0x40;
    if (bits & TIOCM_CD) msr |= 0x80;
    return msr;
  }
  // Without modem lines of its own, a live connection reports CTS, DSR and carrier (0xB0), so a
  // program that waits for them can go on.
  return 0x10 | 0x20 | 0x80;
}

// Needs no lock, as connected is atomic. A listening line gives false until a peer has been
// accepted.
bool line_connected(SerialLine* l) { return l->connected; }

// A serial device's own UART keeps the bit rate it was given; a device
// without modem lines is a pseudo-terminal, which has no rate, as TCP has none.
bool line_needs_pacing(SerialLine* l) { return l->where.kind != LineKind::device || !l->has_modem_lines; }
