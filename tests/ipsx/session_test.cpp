// The IPS-X kernel at its prompt: the words that look into the target, the
// messages of a failed compile, and the refusals at the kernel's own limits.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

#include "ipsx/run.h"
#include "support/ips_screen.h"

namespace {

using namespace ipsx_test;

// FELD gives $CCODES ten bytes behind an 8-byte header, at addresses 8 to 17, which the five
// stores fill. The two ' words come after their RCODE lines because a name must exist before its
// address, #0018 or #0020, can be stored.
const std::string prelude =
    "10 FELD $CCODES 1 8 ! 3 10 ! 2 12 ! 5 RCODE 2bliteral 6 RCODE 1bliteral "
    "' 2bliteral 14 ! ' 1bliteral 16 ! 4 RCODE RET\n";

class IpsXSession : public ::testing::Test {
 protected:
  support::TempDir scratch{"ipsx-session"};
  const fs::path& dir = scratch.path;
  std::string image;

  // A new directory each time (the one before goes).
  void SetUp() override {
    scratch.renew();
    ASSERT_FALSE(dir.empty()) << "no temporary directory";
    fs::copy_file(run_dir / "IPSX.BIN", dir / "IPSX.BIN");
    fs::copy_file(run_dir / "XCOMP.IPS", dir / "XCOMP.IPS");
    write_file(dir / "QUILLON.CFG", "IPSX-KERNAL-BIN=IPSX.BIN\r\nDEFAULT-KERNAL=2\r\n");
  }
  // Types each line after the kernel has finished the one before.
  void run(const std::vector<std::string>& lines, int ticks = 2000) {
    std::string keys = "{wait:3}";
    for (const std::string& l : lines) keys += l + "\n{wait:400}";
    write_file(dir / "keys.txt", keys);
    const std::string cmd = "cd '" + dir.string() + "' && '" + quillon +
                            "' /NOBIOS --headless --keys keys.txt " + run_bound(ticks) +
                            " --dump-image image.bin </dev/null >quillon.log 2>&1";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(dir / "quillon.log");
    image = read_file(dir / "image.bin");
    ASSERT_EQ(image.size(), 65536u);
  }
  support::Screen screen() const { return {image.substr(0, 1024)}; }
  std::string row(int r) const { return screen().trimmed_row(r); }
  // The output rows 0-5 as one text: a long line runs on into the next row.
  std::string rows() const { return screen().output_text(); }
  bool has_row(const std::string& text) const {
    for (int r = 0; r < 6; ++r)
      if (row(r) == text) return true;
    return false;
  }
  std::vector<std::string> stack() const { return screen().stack(); }
};

TEST_F(IpsXSession, StartsWithItsBanner) {
  run({});
  EXPECT_EQ(row(0), "IPS-X kernel 1.0 for quillon");
  EXPECT_EQ(stack(), std::vector<std::string>{"0:"});
}

// The desktop kernel's tools, within this kernel's memory map: INCLUDE with
// its buffers below the target image, recursion, .S and WORDS, which lists
// the session's words and not the compiler's; the user's dictionary keeps
// its 2482 bytes, and the interrupt key stops a runaway word here too.
TEST_F(IpsXSession, HasTheToolsOfTheDesktopKernel) {
  write_file(dir / "T.IPS", ": R DUP =0 JA? NEIN: 1 - RECURSE DANN ;\n1000 R 5\n");
  run({"#E100 HIER - .", "S\" T.IPS \" INCLUDE", ".S"});
  EXPECT_NE(rows().find("2482 2: 0 5"), std::string::npos) << "the free dictionary, then .S: " << rows();
  run({": SQ DUP * ;", "WORDS"});
  EXPECT_NE(rows().find("INCLUDE SAVE WORDS FORGET HELP"), std::string::npos) << rows();
  EXPECT_TRUE(has_row("SQ")) << "the session's words alone after the kernel's: " << rows();
}

TEST_F(IpsXSession, TheInterruptKeyStopsARunawayWord) {
  write_file(dir / "keys.txt", "{wait:3}: L ANFANG 0 ENDE? ; L\n{wait:20}{Interrupt}3 4 + .\n");
  const std::string cmd = "cd '" + dir.string() + "' && '" + quillon + "' /NOBIOS --headless --keys keys.txt " +
                          run_bound(2000) + " --dump-image image.bin </dev/null >quillon.log 2>&1";
  const int status = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(dir / "quillon.log");
  image = read_file(dir / "image.bin");
  ASSERT_EQ(image.size(), 65536u);
  EXPECT_TRUE(has_row("7")) << rows();
}

TEST_F(IpsXSession, WithoutTheCompilerSourceItIsThePlainSystem) {
  fs::remove(dir / "XCOMP.IPS");
  run({"3 4 +", "S\" K.IPS \" XCOMPILE"});
  EXPECT_EQ(row(1), "XCOMP.IPS not found: no cross-compiler");
  EXPECT_EQ(row(6), "unknown word");
  // 7 is the sum. The string left its address and its length: -7936 is #E100 read as a signed
  // word, and K.IPS has 5 characters. XCOMPILE is unknown here, so nothing took them.
  EXPECT_EQ(stack(), (std::vector<std::string>{"3:", "7", "-7936", "5"}));
}

TEST_F(IpsXSession, CompilesAndLooksIntoTheTarget) {
  write_file(dir / "K.IPS", prelude + "7 KON SEVEN : TWICE SEVEN 300 RET A>\n");
  run({"S\" K.IPS \" XCOMPILE", "XHERE X' SEVEN X' TWICE X' TWICE X@ 1 X@B"});
  EXPECT_EQ(row(1), "Assembling: K...");
  EXPECT_EQ(row(2), "Writing: K.BIN ...");
  EXPECT_EQ(row(3), "Writing: K.LOG ...");
  EXPECT_EQ(row(4), "Assembly Complete.");
  const std::string bin = read_file(dir / "K.BIN");
  // SEVEN starts at #2A and takes 8 bytes of header and 2 of value. TWICE starts at #34 with its
  // code field at #3A, and its body of 8 bytes (SEVEN, the 2bliteral pair for 300, RET) ends at
  // #44, or 68. The file holds one byte more than that.
  ASSERT_EQ(bin.size(), 0x45u);
  // here, the code field addresses of SEVEN and TWICE, TWICE's code word,
  // the first name code byte of $CCODES
  EXPECT_EQ(stack(), (std::vector<std::string>{"5:", "68", "48", "58", "1", "119"}));
  EXPECT_FALSE(fs::exists(dir / "K.BIN.tmp"));
  EXPECT_TRUE(fs::exists(dir / "K.LOG"));
}

TEST_F(IpsXSession, TheUsersWordsOutliveACompile) {
  write_file(dir / "K.IPS", prelude + ":MACRO M 1 2 ;MACRO : W M RET A>\n");
  run({": SQ DUP * ; 7 VAR V", "S\" K.IPS \" XCOMPILE", "9 SQ V @"});
  EXPECT_EQ(stack(), (std::vector<std::string>{"2:", "81", "7"}));
}

TEST_F(IpsXSession, DumpsTargetBytesAndListsNames) {
  write_file(dir / "K.IPS", prelude + "7 KON SEVEN\n");
  run({"S\" K.IPS \" XCOMPILE", "CLS 0 20 XDUMP XWORDS"});
  EXPECT_EQ(row(0), "#0000 07 77 B0 06 00 00 00 00 01 00 03 00 02 00 18 00");
  EXPECT_EQ(row(1), "#0010 20 00 09 BC");
  // The list runs from the newest name to the oldest with the code field addresses. It fills the
  // 64 columns exactly at "#0", so the rest of #0006 stands in the next row.
  EXPECT_EQ(row(2), "SEVEN #0030 RET #0028 1bliteral #0020 2bliteral #0018 $CCODES #0");
  EXPECT_EQ(row(3), "006");
}

TEST_F(IpsXSession, UnknownTargetNameIsAnError) {
  write_file(dir / "K.IPS", prelude);
  run({"S\" K.IPS \" XCOMPILE", "X' NOSUCH"});
  EXPECT_EQ(row(6), "unknown word");
}

TEST_F(IpsXSession, AnErrorShowsTheLineAndWritesNoImage) {
  write_file(dir / "K.IPS", prelude + "1 2\r\n+\r\r\n  FOO 3\n");
  write_file(dir / "K.BIN", "earlier");
  run({"S\" K.IPS \" XCOMPILE"});
  EXPECT_EQ(row(2), "line 5: Unknown definition [FOO]") << "CR LF, CR and LF each end a line";
  EXPECT_EQ(read_file(dir / "K.BIN"), "earlier") << "an earlier image stays as it was";
}

TEST_F(IpsXSession, EndChecksAndUnfinishedMacrosShowTheirLines) {
  write_file(dir / "K.IPS", prelude + "1\n2\n");
  write_file(dir / "M.IPS", prelude + "\n:MACRO M 1\n2\n");
  run({"S\" K.IPS \" XCOMPILE", "S\" M.IPS \" XCOMPILE"});
  EXPECT_TRUE(has_row("Items Left on Stack.")) << rows();
  // The number is that of the :MACRO line, not of the end of the file, where the missing ;MACRO is
  // noticed.
  EXPECT_NE(rows().find("line 3: Macro definition not completed."), std::string::npos) << rows();
}

TEST_F(IpsXSession, MissingSourceAndEmptyName) {
  run({"S\" NONE.IPS \" XCOMPILE", "S\" .IPS \" XCOMPILE"});
  EXPECT_NE(rows().find("Cannot open source file NONE.IPS"), std::string::npos) << rows();
  EXPECT_NE(rows().find("Usage: the name of a source file, then XCOMPILE"), std::string::npos) << rows();
}

TEST_F(IpsXSession, OutputBesideASourceInADirectory) {
  fs::create_directory(dir / "src.v2");
  write_file(dir / "src.v2" / "A.B.IPS", prelude);
  run({"S\" src.v2/A.B.IPS \" XCOMPILE"});
  // The output name is cut at the first dot of the file name, A.B.IPS, and the dot in the
  // directory's name is left alone.
  EXPECT_TRUE(fs::exists(dir / "src.v2" / "A.BIN")) << rows();
}

// K.LOG moves first, then K.BIN, and only when both names can take a file:
// a directory of either name fails the compile with both earlier files as
// they were, and no K.BIN.tmp, K.LOG.tmp or .old file stays.
TEST_F(IpsXSession, OutputThatCannotBeWrittenKeepsBothEarlierFiles) {
  struct Case {
    const char* target;
    const char* other;
  } cases[] = {{"K.LOG", "K.BIN"}, {"K.BIN", "K.LOG"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    TearDown();
    SetUp();
    write_file(dir / "K.IPS", prelude + "7 ,\n");
    run({"S\" K.IPS \" XCOMPILE"});
    ASSERT_TRUE(fs::exists(dir / c.other)) << rows();
    const std::string earlier = read_file(dir / c.other);
    fs::remove(dir / c.target);
    fs::create_directory(dir / c.target);
    write_file(dir / "K.IPS", prelude + "8 , 9 ,\n");
    run({"S\" K.IPS \" XCOMPILE"});
    EXPECT_NE(rows().find(std::string("Cannot write output file ") + c.target), std::string::npos) << rows();
    EXPECT_EQ(read_file(dir / c.other), earlier) << c.other << " is the earlier one";
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename();
      EXPECT_TRUE(name.find(".tmp") == std::string::npos && name.find(".old") == std::string::npos) << name;
    }
  }
}

// A source name whose outputs' names would pass 255 characters fails as a
// missing file before anything is read: cut, it would name another file.
TEST_F(IpsXSession, ANameTooLongForItsOutputsIsNoFile) {
  const std::string stem(248, 'A');
  write_file(dir / stem.substr(0, 240), prelude);  // what a cut name would find
  write_file(dir / (stem + ".IPS"), prelude);
  run({"S\" " + stem + ".IPS \" XCOMPILE"});
  EXPECT_NE(rows().find("Cannot open source file AAAA"), std::string::npos) << rows();
  EXPECT_EQ(rows().find("Assembly Complete."), std::string::npos) << rows();
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename();
    EXPECT_TRUE(name.rfind("AAAA", 0) != 0 || name.ends_with(".IPS") || name == stem.substr(0, 240)) << name;
  }
}

TEST_F(IpsXSession, MacrosNestedTooDeepAreRefused) {
  // Each expansion of A leaves " 2 " of its body pending, so the nesting grows.
  write_file(dir / "K.IPS", prelude + ":MACRO A 1 ;MACRO :MACRO 1 A 2 ;MACRO A\n");
  // A has to be defined while 1 is still a number, because the second macro then gives 1 its new
  // meaning and closes the circle.
  run({"S\" K.IPS \" XCOMPILE"});
  EXPECT_NE(rows().find("Macros nested deeper than 128."), std::string::npos) << rows();
  EXPECT_FALSE(fs::exists(dir / "K.BIN"));
}

TEST_F(IpsXSession, MacroTextBeyondTheBudgetIsRefused) {
  // The body word 1 was a number when A was defined and names a macro later,
  // so A and 1 expand each other for ever.
  write_file(dir / "K.IPS", prelude + ":MACRO A 1 ;MACRO :MACRO 1 A ;MACRO A\n");
  // No text stays pending here, so the nesting limit of the test above does not stop it; the total
  // does, after a longer run.
  run({"S\" K.IPS \" XCOMPILE"}, 40000);
  EXPECT_NE(rows().find("More than 1 MiB of macro text in one compile."), std::string::npos)
      << rows();
  EXPECT_FALSE(fs::exists(dir / "K.BIN"));
}

TEST_F(IpsXSession, FullNameTablesAreRefused) {
  std::string source = prelude;
  // The names have 41 to 43 characters, below the limit of 64, and 8490 together, which leaves 214
  // of the 8704 bytes for everything else. The constants take 10 bytes each in the image, 2000 in
  // all, so the image does not fill up first.
  for (int i = 0; i < 200; ++i) source += "0 KON " + std::string(40, 'N') + std::to_string(i) + "\n";
  write_file(dir / "K.IPS", source);
  run({"S\" K.IPS \" XCOMPILE"}, 4000);
  EXPECT_NE(rows().find("Name and macro tables full (8704 bytes)."), std::string::npos) << rows();
  EXPECT_FALSE(fs::exists(dir / "K.BIN"));
}

}  // namespace
