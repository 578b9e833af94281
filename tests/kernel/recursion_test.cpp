// The return stack's room: recursion 1000 deep works inside files nested 8
// deep, and the depths docs/ips.md states hold, one level more being a
// "return stack overflow" that the machine's floor stops.
#include "kernel/session.h"

namespace {

// Eight files, each including the next; the innermost recurses 1000 deep.
TEST_F(Session, RecursionThousandDeepWorksInsideFilesNestedEightDeep) {
  for (int i = 1; i <= 8; ++i) {
    const std::string next = i < 8 ? "S\" N" + std::to_string(i + 1) + ".IPS \" INCLUDE\n"
                                   : ": R DUP =0 JA? NEIN: 1 - RECURSE DANN ;\n1000 R 77\n";
    write_file(dir / ("N" + std::to_string(i) + ".IPS"), next);
  }
  const Screen s = run({"S\" N1.IPS \" INCLUDE"}, 1500);
  EXPECT_EQ(s.trimmed_row(6), "");
  EXPECT_EQ(s.stack(), with_depth({"0", "77"}));
}

TEST_F(Session, TheReturnStackHoldsTheStatedDepth) {
  const Screen s = run({": R DUP =0 JA? NEIN: 1 - RECURSE DANN ;", "1488 R"}, 800);
  EXPECT_EQ(s.trimmed_row(6), "");
  EXPECT_EQ(s.stack(), with_depth({"0"}));
  const Screen t = run({": R DUP =0 JA? NEIN: 1 - RECURSE DANN ;", "1489 R"}, 800);
  EXPECT_EQ(t.trimmed_row(6), "return stack overflow");
  EXPECT_EQ(t.stack(), with_depth({}));
}

}  // namespace
