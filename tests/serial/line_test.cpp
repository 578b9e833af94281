// Host lines behind the ports, in-process: TCP in both directions with
// reconnection, a pseudo-terminal's termios and modem status, and a line
// that stops taking bytes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "free_port.h"
#include "serial_machine.h"

namespace {

using namespace std::chrono_literals;

// Polls for what the lines do in the background. The predicate is tested before the clock, so it
// runs at least once, and a change during the last sleep still counts. It is not called again
// after returning true, so a predicate that connects a socket leaves exactly one connection open.
template <typename Pred>
bool wait_for(Pred pred, std::chrono::milliseconds timeout = 5000ms) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}


// Makes a single attempt and closes the socket when it fails, so callers can repeat it through
// wait_for without piling up descriptors. The caller closes the one returned.
int connect_to(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

int listen_on(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  // Must come before bind: it lets the port be bound while earlier connections on it are still in
  // TIME_WAIT.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(s, 1);
  return s;
}

// Polls first because accept alone would block for ever if the line never called. A time-out and a
// poll error both give -1.
int accept_within(int listener, int timeout_ms) {
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) != 1) return -1;
  return accept(listener, nullptr, nullptr);
}

// Returns what has come so far when the other end closes, an error occurs or nothing arrives in
// time, so a short result is the sign of failure. The time-out applies to each wait, not to the
// whole call.
std::string read_some(int fd, std::size_t n, int timeout_ms = 5000) {
  std::string got;
  while (got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) break;
    char buf[256];
    // Asking for no more than is still missing leaves later bytes for the next call.
    ssize_t r = read(fd, buf, std::min(sizeof buf, n - got.size()));
    if (r <= 0) break;
    got.append(buf, static_cast<std::size_t>(r));
  }
  return got;
}

std::string drain(SerialMachine& s, int port) {
  std::string got;
  std::uint8_t b;
  while (port_get(s.m, port, b)) got += static_cast<char>(b);
  return got;
}

// Queues the whole text first and then has the pending bytes sent. The cast keeps characters above
// 0x7F from becoming negative numbers.
void send_text(SerialMachine& s, int port, const std::string& text) {
  for (char c : text) port_put(s.m, port, static_cast<std::uint8_t>(c));
  port_send_pending(s.m, port);
}

TEST(Lines, BadLineTextsAreRefusedWithTheirReason) {
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {{"tcp:localhost", "is not tcp:HOST:PORT"},
               {"tcp:localhost:0", "is not tcp:HOST:PORT"},
               {"listen:http", "is not listen:PORT"},
               {"/dev/null", "is not a serial device"},
               {"/nonexistent/tty", "does not exist"}};
  for (const Case& c : cases) {
    // The empty first text gives COM1 no line, so the bad one is the second and the message must
    // name --com2.
    SerialMachine s(std::vector<std::string>{"", c.text});
    EXPECT_NE(s.start_error.find("--com2: "), std::string::npos) << c.text;
    EXPECT_NE(s.start_error.find(c.says), std::string::npos) << c.text << ": " << s.start_error;
    EXPECT_EQ(s.m.serial.port_count, 0);
  }
}

TEST(Lines, BiosListsPortsUpToTheHighestLineGiven) {
  int port = free_port();
  SerialMachine s(std::vector<std::string>{"", "", "listen:" + std::to_string(port)});
  ASSERT_EQ(s.start_error, "");
  EXPECT_EQ(s.m.serial.port_count, 3);
  EXPECT_EQ(com_base(s.m, 3), 0x3E8);
  // This is the high byte of the BIOS equipment word, whose bits 1 to 3 hold the number of serial
  // ports: 3 << 1 is 6.
  EXPECT_EQ(s.run(132, {0x0040, 0x0011}), std::vector<Cell>{0x06});
}

TEST(Lines, ListeningLineTakesOneClientAfterAnother) {
  int port = free_port();
  SerialMachine s(std::vector<std::string>{"listen:" + std::to_string(port)});
  ASSERT_EQ(s.start_error, "");
  s.open(1);
  for (std::string hello : {"first client", "second client"}) {
    int c = -1;
    // Retried because the line may not be listening yet, at the start or after the previous client
    // left.
    ASSERT_TRUE(wait_for([&] { return (c = connect_to(port)) >= 0; }));
    ASSERT_EQ(write(c, hello.data(), hello.size()), static_cast<ssize_t>(hello.size()));
    ASSERT_TRUE(wait_for([&] { return s.port(1).rx_count == hello.size(); }));
    EXPECT_EQ(drain(s, 1), hello);
    // Bytes sent while the line does not count as connected are lost, so the answer has to wait
    // for this.
    ASSERT_TRUE(wait_for([&] { return line_connected(s.m.host->pc_lines.com[0].line); }));
    send_text(s, 1, "answer");
    EXPECT_EQ(read_some(c, 6), "answer");
    close(c);
    ASSERT_TRUE(wait_for([&] { return !line_connected(s.m.host->pc_lines.com[0].line); }));
    // Bytes sent meanwhile go nowhere, and the machine does not wait for them.
    send_text(s, 1, "lost");
  }
  // Each of the two rounds sends four bytes after its client has gone; at least four must have
  // been counted.
  EXPECT_GE(s.m.serial.pc.com[0].tx_unconnected, 4u);
}

TEST(Lines, TcpLineReconnectsAfterThePeerCloses) {
  int port = free_port();
  int server = listen_on(port);
  SerialMachine s(std::vector<std::string>{"tcp:127.0.0.1:" + std::to_string(port)});
  ASSERT_EQ(s.start_error, "");
  s.open(1, 9600);
  for (int round = 0; round < 2; ++round) {
    // In the second round this accepts a connection that the line made by itself after the close
    // below. The long limit leaves room for its pause between attempts.
    int c = accept_within(server, 10000);
    ASSERT_GE(c, 0) << "round " << round;
    ASSERT_TRUE(wait_for([&] { return line_connected(s.m.host->pc_lines.com[0].line); }));
    send_text(s, 1, "ping");
    EXPECT_EQ(read_some(c, 4), "ping");
    ASSERT_EQ(write(c, "\xFF\x00pong", 6), 6);  // raw bytes: no telnet escaping
    ASSERT_TRUE(wait_for([&] { return s.port(1).rx_count == 6; }));
    // The explicit length is needed because the text contains a zero byte, where a plain literal
    // would end after one character.
    EXPECT_EQ(drain(s, 1), std::string("\xFF\x00pong", 6));
    close(c);
  }
  close(server);
}

TEST(Lines, ReconnectingCostsNoSpinningCore) {
  int port = free_port();
  int server = listen_on(port);
  SerialMachine s(std::vector<std::string>{"tcp:127.0.0.1:" + std::to_string(port)});
  ASSERT_EQ(s.start_error, "");
  close(accept_within(server, 5000));
  close(server);  // nobody answers any more
  rusage before{}, after{};
  // RUSAGE_SELF adds up all threads of the process, so the line's background work is counted while
  // this thread sleeps.
  getrusage(RUSAGE_SELF, &before);
  std::this_thread::sleep_for(1500ms);
  getrusage(RUSAGE_SELF, &after);
  auto us = [](const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000L + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
  };
  // User and system time together may reach 0.15 s in the 1.5 s slept, a tenth of one core.
  EXPECT_LT(us(after) - us(before), 150000L);
  EXPECT_FALSE(line_connected(s.m.host->pc_lines.com[0].line));
}

// Owns the master side of a pseudo-terminal. The slave can be opened only after grantpt and
// unlockpt, and its name is copied because ptsname returns a static buffer. Tests declare it
// before the machine, so the machine is destroyed first and the master outlives the line.
struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    slave = ptsname(master);
  }
  ~Pty() {
    if (master >= 0) close(master);
  }
};

TEST(Lines, PseudoTerminalGetsTheLineFormat) {
  Pty pty;
  SerialMachine s(std::vector<std::string>{pty.slave});
  ASSERT_EQ(s.start_error, "");
  s.open(1, 9600, 'E', 7, 1);
  termios t{};
  // On Linux the master side shows the terminal settings made through the slave, so the test reads
  // them without opening the device a second time.
  ASSERT_EQ(tcgetattr(pty.master, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
  // Linux keeps a pseudo-terminal at 8 bits without parity, whatever it is told.
  EXPECT_FALSE(t.c_cflag & CSTOPB);
  EXPECT_FALSE(t.c_cflag & CRTSCTS);
  EXPECT_FALSE(t.c_lflag & ICANON);
  s.open(1, 19200, 'N', 8, 2);
  ASSERT_EQ(tcgetattr(pty.master, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  // A pseudo-terminal has no modem lines: CTS, DSR and DCD show on.
  EXPECT_EQ(s.in(0x3FE) & 0xF0, 0xB0);
  ASSERT_EQ(write(pty.master, "xyz", 3), 3);
  ASSERT_TRUE(wait_for([&] { return s.port(1).rx_count == 3; }));
  EXPECT_EQ(drain(s, 1), "xyz");
}

TEST(Lines, SecondOpenOfTheSameDeviceIsRefused) {
  Pty pty;
  SerialMachine first(std::vector<std::string>{pty.slave});
  ASSERT_EQ(first.start_error, "");
  // The first machine is still alive here and holds the device.
  SerialMachine second(std::vector<std::string>{pty.slave});
  EXPECT_NE(second.start_error.find("in use by another program"), std::string::npos) << second.start_error;
}

TEST(Lines, ArrivingByteWakesTheIdleSleeper) {
  int port = free_port();
  SerialMachine s(std::vector<std::string>{"listen:" + std::to_string(port)});
  ASSERT_EQ(s.start_error, "");
  s.open(1);
  event_wait_start(s.m.host->event_wait);
  formats_init(s.m);
  // The wait is given this local's address, so event_wait_stop has to run before the test returns.
  std::atomic<std::uint8_t> flag{0};
  event_wait_set(s.m.host->event_wait, 10'000'000, &flag);  // a tick far away
  int c = -1;
  ASSERT_TRUE(wait_for([&] { return (c = connect_to(port)) >= 0; }));
  std::thread sender([c] {
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(write(c, "!", 1), 1);
  });
  auto start = std::chrono::steady_clock::now();
  event_wait_sleep(s.m.host->event_wait, 5'000'000'000);
  auto slept = std::chrono::steady_clock::now() - start;
  sender.join();
  // The byte leaves about 200 ms after the sender starts; the rest of the three seconds allows for
  // a slow host.
  EXPECT_LT(slept, 3s);
  EXPECT_EQ(s.port(1).rx_count, 1);
  close(c);
  exit_chain_run(s.m.exit_chain, s.m);  // the lines stop before the timer, as in quillon
  event_wait_stop(s.m.host->event_wait);
}

Nanos fake_time = 0;
// Time moves only when it is asked for, so a wait for a time-out in the machine ends after a
// number of looks at the clock, however little real time has passed. The state is global because a
// plain function takes the clock's place.
Nanos fake_clock() { return fake_time += 1'000'000; }

TEST(Lines, StalledLineDropsAndCountsInsteadOfFreezing) {
  Pty pty;
  SerialMachine s(std::vector<std::string>{pty.slave});
  ASSERT_EQ(s.start_error, "");
  s.open(1);
  s.m.serial.pc.now = fake_clock;  // each look at the clock is a millisecond later
  auto start = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> block(ring_size, 'a');
  // Nobody reads the master, so the terminal's buffer fills and the line stops taking bytes. Two
  // rings' worth of drops shows that sending goes on past the first refusal, and the limit of 200
  // rounds ends the loop if nothing is dropped.
  for (int round = 0; round < 200 && s.m.serial.pc.com[0].tx_dropped < 2 * ring_size; ++round) {
    for (std::uint8_t b : block) port_put(s.m, 1, b);
    port_send_pending(s.m, 1);
  }
  EXPECT_GE(s.m.serial.pc.com[0].tx_dropped, 2u * ring_size);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  // Once the other end reads again, bytes flow again.
  std::string all;
  // Empties the terminal until it has been quiet for 50 ms. An 'a' left over would be read in
  // place of the Z below.
  while (read_some(pty.master, 65536, 50).size() > 0) {
  }
  send_text(s, 1, "Z");
  EXPECT_EQ(read_some(pty.master, 1), "Z");
  // One byte that gets through is enough to end the refusing state.
  EXPECT_FALSE(s.m.serial.pc.com[0].refusing);
}

}  // namespace
