// The remote kernel on a TCP line: a port that takes blocks from the network
// is named in a warning at the start, and the shipped configuration gives a
// peer no host commands.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "remote/station.h"
#include "serial/free_port.h"

namespace {

using namespace station;

// The remote's run directory with port 1 at another bit rate.
void remote_dir_at(const fs::path& dir, const std::string& settings) {
  fs::create_directories(dir);
  for (const auto& e : fs::directory_iterator(build_dir / "run/remote"))
    if (e.is_regular_file()) fs::copy_file(e.path(), dir / e.path().filename());
  std::string cfg = read_file(dir / "QUILLON.CFG");
  cfg = std::regex_replace(cfg, std::regex("SETTINGS = [^\r\n]*"), "SETTINGS = " + settings);
  std::ofstream(dir / "QUILLON.CFG", std::ios::binary) << cfg;
}

// Only a port with a receive format on a line that the network reaches is
// named; loopback listeners are not.
TEST(RemoteTcp, APortThatTakesBlocksFromTheNetworkIsNamed) {
  struct Case {
    std::string line;
    bool warned;
  } cases[] = {
      {"listen:" + std::to_string(free_port()), false},
      {"listen:127.0.0.1:" + std::to_string(free_port()), false},
      {"listen:localhost:" + std::to_string(free_port()), false},
      {"listen:0.0.0.0:" + std::to_string(free_port()), true},
      {"tcp:localhost:" + std::to_string(free_port()), true},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    remote_dir_at(tmp.path, "9600,N,8,1");
    int server = -1;
    if (c.line.rfind("tcp:", 0) == 0) {  // something to connect to
      server = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(c.line.substr(c.line.rfind(':') + 1))));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      listen(server, 1);
    }
    const std::string cmd = "cd '" + tmp.path.string() + "' && timeout 30 '" + quillon.string() + "' --com1 " +
                            c.line + " --headless --max-ticks 5 </dev/null >out.txt 2>err.txt";
    const int status = std::system(cmd.c_str());
    if (server >= 0) close(server);
    ASSERT_TRUE(WIFEXITED(status)) << c.line;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.line << ": " << read_file(tmp.path / "err.txt");
    const std::string err = read_file(tmp.path / "err.txt");
    const bool warned = err.find("warning: port 1 takes blocks (RXFORMAT) from " + c.line +
                                 ", which a peer on the network can reach") != std::string::npos;
    EXPECT_EQ(warned, c.warned) << c.line << ": " << err;
  }
}

// The shipped remote configuration gives a peer no host commands.
TEST(RemoteTcp, TheRemoteRunDirectoryNamesNoCommandProcessor) {
  const std::string cfg = read_file(build_dir / "run/remote/QUILLON.CFG");
  std::istringstream lines(cfg);
  for (std::string l; std::getline(lines, l);)
    EXPECT_EQ(l.substr(0, l.find('\'')).find("OSCLI-CMD"), std::string::npos) << l;
}

}  // namespace
