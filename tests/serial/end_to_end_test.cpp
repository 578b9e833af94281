// The built quillon on a pseudo-terminal, the test as the remote station.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <random>

#include "free_port.h"
#include "kernel_asm.h"
#include "peer.h"

namespace {

constexpr Addr buffer = 0x5000;

Bytes pattern(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

Bytes image_dump(const Peer& p) {
  std::string s = p.text("image.bin");
  return Bytes(s.begin(), s.end());
}

Bytes slice(const Bytes& v, std::size_t from, std::size_t count) {
  if (v.size() < from + count) return {};
  return Bytes(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// Echoes every byte with 138, 137 and 136.
KernelAsm byte_echo() {
  KernelAsm k;
  Addr top = k.here;
  k.receive_byte();
  k.lit(1);
  k.op(136);
  k.jump(top);
  return k;
}

// Echoes blocks with 151 and 152.
KernelAsm block_echo() {
  KernelAsm k;
  Addr top = k.here;
  k.touch();
  k.lit(4096);
  k.lit(buffer);
  k.lit(1);
  k.op(151);
  k.lit(buffer);
  k.lit(1);
  k.op(152);
  k.op(13);
  k.jump(top);
  return k;
}

// Loops until the byte at `flag` is 1, clears it, answers 'D' and runs `then`.
template <typename Then>
void answer_when_set(KernelAsm& k, Addr flag, Then then) {
  Addr top = k.here;
  k.byte_equals(flag, 1);
  Addr not_yet = k.branch_if_false();
  k.store_byte(flag, 0);
  k.lit('D');
  k.lit(1);
  k.op(136);
  then(k);
  k.jump(top);
  k.patch(not_yet, top);
}

// Waits for a first byte at the configured rate, then sets 115200 baud
// (divisor 1) and answers 'R'. The peer sends nothing more until the 'R':
// a byte that came while the divisor latch is switched in would be read as
// the latch, and the received byte left in the UART.
void at_115200_after_a_first_byte(KernelAsm& k) {
  k.receive_byte();
  k.op(13);
  k.com1_divisor(1);
  k.lit('R');
  k.lit(1);
  k.op(136);
}

// The peer's side of it: true once the kernel runs at 115200 baud.
bool switched_to_115200(Peer& p) {
  p.send({0});
  return p.receive(1) == Bytes{'R'};
}

struct EchoCase {
  const char* name;
  KernelAsm (*kernel)();
};

class Echo : public ::testing::TestWithParam<EchoCase> {};

TEST_P(Echo, BytesComeBackInOrderAndTheRunEndsCleanly) {
  Peer p;
  p.start(GetParam().kernel().image, aux_section("38400,N,8,1"), {"--max-ticks", "100"});
  Bytes out = pattern(1500, 7);
  p.send(out);
  EXPECT_EQ(p.receive(out.size()), out);
  EXPECT_EQ(p.wait_exit(20000), 0) << p.text("err.txt");
  EXPECT_EQ(p.text("err.txt"), "");
}

INSTANTIATE_TEST_SUITE_P(Kernels, Echo,
                         ::testing::Values(EchoCase{"bytes", byte_echo}, EchoCase{"blocks", block_echo}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(EndToEnd, P3CmdBlockAfterBrokenSyncLandsInTheScreen) {
  KernelAsm k;
  k.store_byte(P3_RX_ARM, 1);
  answer_when_set(k, P3_RX_DONE, [](KernelAsm& a) { a.store_byte(P3_RX_ARM, 1); });
  Peer p;
  p.start(k.image, aux_section("9600,N,8,1", "P3CMD"), {"--max-ticks", "150", "--dump-image", "image.bin"});
  Bytes broken = {0x39, 0x39, 0x15, 0xED, 0x30};
  broken.insert(broken.end(), 512, 0x42);
  Bytes data = pattern(512, 3);
  Bytes good = {0x39, 0x15, 0xED, 0x30};
  good.insert(good.end(), data.begin(), data.end());
  p.send(broken);
  p.send(good);
  EXPECT_EQ(p.receive(1), Bytes{'D'});
  EXPECT_EQ(p.wait_exit(20000), 0) << p.text("err.txt");
  EXPECT_EQ(p.receive(1, 100), Bytes{});  // the broken block was not taken
  EXPECT_EQ(slice(image_dump(p), 0, 512), data);
}

TEST(EndToEnd, P3BlkBlockAfterTwoIdleTicksRestarts) {
  KernelAsm k;
  k.lit(0x2000);
  k.lit(BLK_RX_ADDR);
  k.op(7);
  k.store_byte(BLK_RX_ARM, 1);
  answer_when_set(k, BLK_RX_DONE, [](KernelAsm&) {});
  Peer p;
  p.start(k.image, aux_section("19200,E,7,1", "P3BLK"), {"--max-ticks", "150", "--dump-image", "image.bin"});
  p.send(pattern(100, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // far more than two ticks
  Bytes data = pattern(514, 2);
  p.send(data);
  EXPECT_EQ(p.receive(1), Bytes{'D'});
  EXPECT_EQ(p.wait_exit(20000), 0) << p.text("err.txt");
  Bytes image = image_dump(p);
  EXPECT_EQ(slice(image, 0x2000, 514), data);
  EXPECT_EQ(image.size() > BLK_RX_ARM ? image[BLK_RX_ARM] : 0xFF, 0);
}

TEST(EndToEnd, BlkTransmitterSendsTheBlockAreaAgainAndAgain) {
  KernelAsm k;
  Bytes frame = pattern(514, 11);
  std::copy(frame.begin(), frame.end(), k.image.begin() + BLK_TX_AREA);
  k.wait_first_tick();
  Addr top = k.here;
  k.byte_equals(INPUT_READY, 0);
  Addr busy = k.branch_if_false();
  k.store_byte(INPUT_READY, 30);
  k.jump(top);
  k.patch(busy, top);
  Peer p;
  p.start(k.image, aux_section("38400,N,8,1", "", "BLK"), {"/NOBIOS"});
  Bytes both = frame;
  both.insert(both.end(), frame.begin(), frame.end());
  EXPECT_EQ(p.receive(both.size()), both);
}

TEST(EndToEnd, P3BlkTransmitterSendsFillFrameFill) {
  KernelAsm k;
  const std::uint8_t fill = 0xAA;
  Bytes frame = pattern(518, 12);
  frame[0] = 0x01;
  k.image[P3_TX_AREA] = fill;
  std::copy(frame.begin(), frame.end(), k.image.begin() + P3_TX_AREA + 1);
  k.wait_first_tick();
  k.store_byte(INPUT_READY, 30);
  Addr idle = k.here;
  k.touch();
  k.jump(idle);
  Peer p;
  p.start(k.image, aux_section("38400,N,8,1", "", "P3BLK"), {"/NOBIOS"});
  Bytes got = p.receive(1200);
  ASSERT_EQ(got.size(), 1200u);
  std::size_t lead = 0;
  while (lead < got.size() && got[lead] == fill) ++lead;
  EXPECT_GE(lead, 1u);
  EXPECT_EQ(slice(got, lead, 518), frame);
  for (std::size_t i = lead + 518; i < got.size(); ++i) ASSERT_EQ(got[i], fill) << i;
}

// The kernel drains the stream with 151 and keeps its CRC with code 50; after
// every 1024 bytes it answers with the CRC cell's two bytes. The test keeps
// at most 4096 bytes unanswered, so a lost, doubled or reordered byte shows
// as a wrong answer, not as an overflow. At 115200 baud (divisor 1, which
// the kernel sets itself) the 96 KiB take about 8.5 s, and every count of
// bytes in a cell has wrapped once.
TEST(EndToEnd, LongStreamLosesNothing) {
  constexpr Addr crc = 0x3F00, ptr = 0x3F02, end = 0x3F04, count = 0x3F06;
  KernelAsm k;
  k.put_word(crc, 0xFFFF);
  at_115200_after_a_first_byte(k);
  Addr top = k.here;
  k.lit(4096);
  k.lit(buffer);
  k.lit(1);
  k.op(151);
  k.lit(buffer);
  k.op(15);
  k.lit(end);
  k.op(7);
  k.lit(buffer);
  k.lit(ptr);
  k.op(7);
  Addr inner = k.here;
  k.lit(ptr);
  k.op(5);
  k.lit(end);
  k.op(5);
  k.op(16);
  k.op(26);
  Addr body_hole = k.branch_if_false();
  k.jump(top);
  k.patch(body_hole, k.here);
  k.lit(crc);
  k.op(5);
  k.lit(ptr);
  k.op(5);
  k.op(6);
  k.op(50);
  k.lit(crc);
  k.op(7);
  k.lit(ptr);
  k.op(5);
  k.lit(1);
  k.op(15);
  k.lit(ptr);
  k.op(7);
  k.lit(count);
  k.op(5);
  k.lit(1);
  k.op(15);
  k.op(17);
  k.lit(count);
  k.op(7);
  k.lit(0x3FF);
  k.op(32);
  k.op(26);
  Addr no_answer = k.branch_if_false();
  k.fetch_byte(crc);
  k.lit(1);
  k.op(136);
  k.fetch_byte(crc + 1);
  k.lit(1);
  k.op(136);
  k.jump(inner);
  k.patch(no_answer, inner);

  Peer p;
  p.start(k.image, aux_section("38400,N,8,1"), {"/NOBIOS"});
  ASSERT_TRUE(switched_to_115200(p)) << p.text("err.txt");
  constexpr std::size_t total = 96 << 10, chunk = 1024, window = 4;
  Bytes stream = pattern(total, 99);
  auto swap = [](std::uint16_t w) { return static_cast<std::uint16_t>(w << 8 | w >> 8); };
  std::uint16_t cell = 0xFFFF;
  std::size_t sent = 0, answered = 0;
  while (answered < total / chunk) {
    while (sent < total && sent / chunk < answered + window) {
      p.send(slice(stream, sent, chunk));
      sent += chunk;
    }
    Bytes answer = p.receive(2, 20000);
    ASSERT_EQ(answer.size(), 2u) << "no answer after " << answered << " chunks";
    for (std::size_t i = answered * chunk; i < (answered + 1) * chunk; ++i) {
      std::uint16_t c = swap(cell);
      std::uint16_t x = static_cast<std::uint16_t>(stream[i] << 8);
      for (int b = 0; b < 8; ++b) {
        bool top_bit = (x ^ c) & 0x8000;
        c = static_cast<std::uint16_t>(c << 1);
        if (top_bit) c ^= 0x1021;
        x = static_cast<std::uint16_t>(x << 1);
      }
      cell = swap(c);
    }
    ASSERT_EQ(answer[0] | answer[1] << 8, cell) << "after chunk " << answered;
    ++answered;
  }
}

// A line with no bit rate of its own (a pseudo-terminal, TCP) brings a
// stream sent in one go at the rate the kernel programmed: no faster, so the
// receive buffer fills no faster than on a PC, and no slower, however late
// the host's reader wakes for each byte (a late wake-up never made up would
// slow the line with every byte, and a peer that sends at the full rate
// would fall ever further behind). The kernel sets 115200 baud, answers 'R'
// to a first byte and 'D' once the 2 s of the stream are in.
TEST(EndToEnd, AStreamArrivesAtTheProgrammedRate) {
  constexpr Addr total_at = 0x3F00;
  constexpr std::size_t total = 23040;
  constexpr double line_time = total * 10 / 115200.0;
  KernelAsm k;
  at_115200_after_a_first_byte(k);
  Addr top = k.here;
  k.lit(4096);
  k.lit(buffer);
  k.lit(1);
  k.op(151);
  k.lit(total_at);
  k.op(5);
  k.op(15);
  k.op(17);
  k.lit(total_at);
  k.op(7);
  k.lit(static_cast<Cell>(total));
  k.op(29);
  k.patch(k.branch_if_false(), top);
  k.lit('D');
  k.lit(1);
  k.op(136);
  Addr idle = k.here;
  k.touch();
  k.jump(idle);

  for (const bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "on TCP" : "on a pseudo-terminal");
    Peer p;
    const int port = free_port();
    p.start(k.image, aux_section("38400,N,8,1"), {"--max-ticks", "1500"}, tcp ? "listen:" + std::to_string(port) : "");
    if (tcp) {
      ASSERT_TRUE(p.call(port)) << p.text("err.txt");
    }
    ASSERT_TRUE(switched_to_115200(p)) << p.text("err.txt");
    const auto sent = std::chrono::steady_clock::now();
    p.send(pattern(total, 21));
    ASSERT_EQ(p.receive(1, 10000), Bytes{'D'}) << "the stream is not all in after 10 s; " << p.text("err.txt");
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_GT(took, line_time * 0.95) << took << " s: faster than 115200 baud";
    // The answer waits for the end of a tick; the rest leaves room for a
    // loaded machine.
    EXPECT_LT(took, line_time * 1.25) << took << " s: slower than 115200 baud";
    EXPECT_EQ(p.text("err.txt").find("dropped"), std::string::npos) << p.text("err.txt");
  }
}

TEST(EndToEnd, LineThatCannotBeOpenedEndsWithExitCode2) {
  Peer p;
  p.start(block_echo().image, aux_section("9600,N,8,1"), {"--max-ticks", "200"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A second quillon on the same line finds it in use.
  pid_t second = spawn({IPS_BUILD_DIR "/vm/host/quillon", "--com1", p.line().string(), "--max-ticks", "5"}, p.dir,
                       p.dir / "out2.txt", p.dir / "err2.txt");
  int status = 0;
  waitpid(second, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(p.text("err2.txt").find("in use by another program"), std::string::npos) << p.text("err2.txt");
  pid_t missing = spawn({IPS_BUILD_DIR "/vm/host/quillon", "--com2", (p.dir / "none").string()}, p.dir,
                        p.dir / "out3.txt", p.dir / "err3.txt");
  waitpid(missing, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(p.text("err3.txt").find("--com2: " + (p.dir / "none").string() + " does not exist"), std::string::npos)
      << p.text("err3.txt");
}

TEST(EndToEnd, LostLineIsOpenedAgainWhenItComesBack) {
  Peer p;
  p.start(block_echo().image, aux_section("9600,N,8,1"), {"--max-ticks", "1000"});
  p.send({1, 2, 3});
  EXPECT_EQ(p.receive(3), (Bytes{1, 2, 3}));
  p.unplug();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  p.connect();  // the same path names a new pseudo-terminal
  // Bytes sent before quillon reopened the line are lost, and a send can
  // fall across the reopening: probe until an echo comes back and the line
  // has gone quiet, then count the bytes.
  bool echoed = false;
  for (int i = 0; i < 100 && !echoed; ++i) {
    p.send({0x55});
    echoed = !p.receive(1, 100).empty();
  }
  ASSERT_TRUE(echoed) << "no echo after the line came back";
  while (!p.receive(1, 300).empty()) {
  }
  Bytes again = {4, 5, 6};
  p.send(again);
  EXPECT_EQ(p.receive(3), again);
  EXPECT_EQ(p.wait_exit(0), -1) << "quillon ended: " << p.text("err.txt");
}

}  // namespace

namespace {

// The kernel reports what the driver programmed, read back through the
// I/O-port and far-memory words: LCR, the controller's mask and the far
// address on vector 0x0C.
TEST(EndToEnd, KernelSeesTheProgrammedHardware) {
  KernelAsm k;
  for (int ioport : {0x3FB, 0x21}) {
    k.lit(static_cast<Cell>(ioport));
    k.op(154);
    k.lit(1);
    k.op(136);
  }
  for (Cell offset = 0x30; offset < 0x34; ++offset) {
    k.lit(0);
    k.lit(offset);
    k.op(132);
    k.lit(1);
    k.op(136);
  }
  Addr idle = k.here;
  k.touch();
  k.jump(idle);
  Peer p;
  p.start(k.image, aux_section("9600,E,7,1"), {"--max-ticks", "100"});
  EXPECT_EQ(p.receive(6), (Bytes{0x1A, 0xA8, 0x04, 0x01, 0x70, 0x00}));
}

// The same kernel as on the pseudo-terminal, on a TCP line that quillon
// listens on: raw bytes both ways, 0xFF included.
TEST(EndToEnd, ListeningTcpLineEchoes) {
  Peer p;
  const int port = free_port();
  p.start(block_echo().image, aux_section("9600,N,8,1"), {"--max-ticks", "300"}, "listen:" + std::to_string(port));
  ASSERT_TRUE(p.call(port)) << p.text("err.txt");
  Bytes out = pattern(300, 5);
  out[0] = 0xFF;
  out[1] = 0xFF;
  p.send(out);
  EXPECT_EQ(p.receive(out.size()), out);
}

// A kernel that queues the whole 4096-byte transmit buffer at once holds
// the machine while the UART sends it at 1200 baud, about 34 s; Ctrl-C and
// SIGTERM still end quillon through its shutdown within a second or so.
TEST(EndToEnd, StopSignalsEndALongDrain) {
  const struct {
    int signal;
    int code;
  } cases[] = {{SIGTERM, 143}, {SIGINT, 255}};
  for (auto [sig, code] : cases) {
    KernelAsm k;
    k.lit(4096);
    k.lit(buffer);
    k.lit(1);
    k.op(152);
    k.op(13);
    Addr idle = k.here;
    k.touch();
    k.jump(idle);
    Peer p;
    p.start(k.image, aux_section("1200,N,8,1"), {"--headless"});
    ASSERT_EQ(p.receive(8).size(), 8u) << "the drain began";
    const auto signalled = std::chrono::steady_clock::now();
    kill(p.quillon, sig);
    EXPECT_EQ(p.wait_exit(10000), code) << sig;
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    // A second on an idle machine; the bound leaves room for a loaded one,
    // far below the 34 s of the drain.
    EXPECT_LT(took, 5.0) << sig;
    EXPECT_NE(p.text("out.txt").find("IPS kernels"), std::string::npos) << sig << ": the shutdown ran";
  }
}

// An AUX section runs to its END: one without END takes the lines after
// it, the kernel line too, and quillon names it in a warning; a Ctrl-Z ends
// the file before anything after it is read.
TEST(EndToEnd, AuxSectionWithoutEndIsNamed) {
  const std::string warning =
      "quillon: warning: QUILLON.CFG line 2: the section AUX = 1 has no END, so port 1 stays closed and every "
      "line after it was read as part of the section\n";
  const struct {
    const char* what;
    std::string config;
    int code;
    bool warned;
  } cases[] = {
      {"no END", "' a comment line\r\nAUX = 1\r\n  SETTINGS = 9600,N,8,1\r\nDESKTOP-KERNAL-BIN=K.BIN\r\n", 2, true},
      {"with END", "' a comment line\r\nAUX = 1\r\nEND\r\nDESKTOP-KERNAL-BIN=K.BIN\r\n", 0, false},
      {"Ctrl-Z first", "DESKTOP-KERNAL-BIN=K.BIN\r\n\x1A" "AUX = 1\r\n", 0, false},
  };
  for (const auto& c : cases) {
    Peer p;
    KernelAsm k;
    Addr idle = k.here;
    k.touch();
    k.jump(idle);
    std::ofstream(p.dir / "K.BIN", std::ios::binary)
        .write(reinterpret_cast<const char*>(k.image.data()), static_cast<std::streamsize>(k.image.size()));
    std::ofstream(p.dir / "QUILLON.CFG", std::ios::binary) << c.config;
    p.quillon = spawn({IPS_BUILD_DIR "/vm/host/quillon", "--com1", p.line().string(), "--max-ticks", "3"}, p.dir,
                      p.dir / "out.txt", p.dir / "err.txt");
    EXPECT_EQ(p.wait_exit(10000), c.code) << c.what << "\n" << p.text("err.txt");
    const std::string err = p.text("err.txt");
    EXPECT_EQ(err.find(warning) != std::string::npos, c.warned) << c.what << "\n" << err;
  }
}

}  // namespace
