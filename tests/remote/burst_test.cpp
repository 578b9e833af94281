// A burst of command blocks on a line with no bit rate of its own, a
// pseudo-terminal or TCP: the host brings the bytes at the rate the remote
// programmed, so its receive buffer never holds more than a PC's would and
// no block is lost.
#include "remote/station.h"
#include "serial/free_port.h"

namespace {

using namespace station;

// Twenty blocks in one write, 10320 bytes where the receive buffer holds
// 4096; at 38400 baud they take 2.7 s on the line.
TEST(RemoteBurst, TwentyBlocksInOneWriteArriveWhole) {
  for (const bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "on TCP" : "on a pseudo-terminal");
    TempDir tmp;
    PtyLine line;
    Station remote;
    if (tcp) {
      const int port = free_port();
      remote.start("remote", tmp.path / "remote", "listen:" + std::to_string(port), "", fast);
      line.fd = connect_loopback(port);  // the test's end: a TCP connection
      ASSERT_GE(line.fd, 0) << remote.log();
    } else {
      line.plug(tmp.path, "remote");
      remote.start("remote", tmp.path / "remote", line.line, "", fast);
    }
    Bytes burst;
    for (int i = 0; i < 20; ++i) {
      Bytes b = remote_link::command_block(std::to_string(i + 1));
      burst.insert(burst.end(), b.begin(), b.end());
    }
    line.send(burst);
    Watch watch;
    watch.remote = &line;
    std::optional<remote_link::Frame> f = watch.until(
        [](const remote_link::FrameReader::Result& r) { return r.crc_good && r.frame.accepted >= 20; }, 20);
    ASSERT_TRUE(f) << "not all 20 blocks were accepted within 20 s, "
                   << (watch.seen.empty() ? "no frame came" : "the last frame shows " +
                                                                  std::to_string(watch.seen.back().frame.accepted))
                   << "; quillon said:\n" << remote.log();
    EXPECT_EQ(f->accepted, 20);
    EXPECT_EQ(f->refused, 0);
    EXPECT_EQ(f->depth, 20);
    EXPECT_EQ(f->cells[0], 20) << "the last block ran last";
    remote.stop();
    EXPECT_EQ(remote.log().find("dropped"), std::string::npos) << remote.log();
  }
}

}  // namespace
