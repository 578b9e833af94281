// A typed or pasted line longer than the input area is refused whole: once
// it has carried the cursor round the screen, its further characters are
// dropped at 0x1FF, so it never comes back into the input area and its tail
// never runs.
#include "kernel/session.h"

namespace {

struct Overlong {
  const char* what;
  std::size_t filler;    // characters of "1 1 1 ..." before the tail " 55"
  std::size_t dropped;   // characters quillon drops and counts
};

TEST_F(Session, AnOverlongLineIsRefusedAndNothingOfItRuns) {
  const Overlong cases[] = {
      {"a line that ends in the rows above", 700, 0},
      {"a line that ends just before the input area", 1020, 0},  // 1023 characters: the cursor at 0x1FF
      {"a line of 1024 characters and a tail", 1024, 4},
      {"a line three times the screen", 3000, 3000 + 3 - 1023},
  };
  for (const Overlong& c : cases) {
    std::string line;
    while (line.size() < c.filler) line += line.size() % 2 ? ' ' : '1';
    line.resize(c.filler, ' ');
    line += " 55";  // left on the stack, should the tail run
    const Screen s = run({line}, 800);
    EXPECT_EQ(s.trimmed_row(6), "input too long") << c.what;
    EXPECT_EQ(s.stack(), with_depth({})) << c.what << ": nothing of the line ran";
    const std::string log = read_file(dir / "quillon.log");
    if (c.dropped == 0) {
      EXPECT_EQ(log.find("dropped"), std::string::npos) << c.what << ": " << log;
    } else {
      EXPECT_NE(log.find("quillon: " + std::to_string(c.dropped) + " typed characters were dropped"),
                std::string::npos)
          << c.what << ": " << log;
    }
  }
}

}  // namespace
