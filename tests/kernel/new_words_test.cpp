// The words a user reaches for: recursion, nested and count-down loops,
// listing and forgetting words, stack and number output, saving the session,
// the fast byte moves.
#include <unistd.h>

#include <iostream>

#include "kernel/session.h"

namespace {

// Only the stack after the last line is compared, so a program leaves on it every value it wants
// checked. The message row must be empty as well.
struct Program {
  std::string what;
  std::vector<std::string> lines;
  Cells stack;  // top last
};

// INIT stores the low byte of each offset. Moving 500 bytes up by 10 puts source byte 255 at
// offset 265 and byte 499, stored as 243, at 509; a plain upward copy would overwrite its source
// and leave 5 at 265. Moving down by 100 puts byte 355, stored as 99, at 255, while offset 500
// lies just past the target and keeps 244. In the FILL row the 3 at offset 600 guards the end of
// the 600 bytes. The loop from #FFFF to #FFFE adds 1 twice, which shows that its limits compare as
// unsigned.
const Program programs[] = {
    {"RECURSE", {": FAK DUP 1 > JA? DUP 1 - RECURSE * DANN ; 5 FAK 7 FAK"}, {"120", "5040"}},
    {"recursion 1000 deep", {": R DUP =0 JA? NEIN: 1 - RECURSE DANN ; 1000 R"}, {"0"}},
    {"J in nested loops", {": T 1 2 JE 10 11 JE J I + NUN NUN ; T"}, {"11", "12", "12", "13"}},
    {"J in a loop inside a count-down loop", {": T 2 1 -JE 5 5 JE J I * NUN NUN ; T"}, {"10", "5"}},
    {"a count-down loop", {": T 3 0 -JE I NUN ; T"}, {"3", "2", "1", "0"}},
    {"a count-down loop that does not run", {": T 9 5 6 -JE I NUN ; T"}, {"9"}},
    {"a count-down loop from the top", {": T 0 #FFFF #FFFE -JE 1 + NUN ; T"}, {"2"}},
    {"a count-down loop once", {": T 4 4 -JE I NUN ; T"}, {"4"}},
    {"FORGET gives back the space", {": A1 1 ; HIER : A2 2 ; : A3 3 ; FORGET A2 HIER = A1"}, {"1", "1"}},
    {"FORGET and define again", {": A2 2 ; : A3 3 ; FORGET A2 : A2 22 ; A2"}, {"22"}},
    {"FORGET the newer of two words of one name", {": A 1 ; : A 2 ; FORGET A A"}, {"1"}},
    {"FILL in steps", {"601 FELD M 3 M 600 + !B M 600 7 FILL M @B M 599 + @B M 600 + @B M 599 + 1 9 FILL M 599 + @B"},
     {"7", "7", "3", "9"}},
    {"FILL of no bytes", {"2 FELD M 5 M !B M 0 9 FILL M @B"}, {"5"}},
    {"MOVE to a higher address inside the source",
     {"600 FELD M : INIT 0 599 JE I M I + !B NUN ; INIT", "M M 10 + 500 MOVE M 10 + @B M 265 + @B M 509 + @B M 5 + @B"},
     {"0", "255", "243", "5"}},
    {"MOVE to a lower address inside the source",
     {"600 FELD M : INIT 0 599 JE I M I + !B NUN ; INIT", "M 100 + M 500 MOVE M @B M 255 + @B M 499 + @B M 500 + @B"},
     {"100", "99", "87", "244"}},
    {"MOVE of one byte to the next", {"2 FELD M 1 M !B 2 M 1 + !B M M 1 + 1 MOVE M 1 + @B"}, {"1"}},
    {"$MOVE is MOVE", {"4 FELD M 513 M ! M M 2 + 2 $MOVE M 2 + @"}, {"513"}},
};

void PrintTo(const Program& p, std::ostream* os) { *os << p.what; }

class Programs : public Session, public ::testing::WithParamInterface<Program> {};

// The empty message row matters too: a program could leave the right numbers and still end in an
// error.
TEST_P(Programs, LeaveTheirResults) {
  const Program& p = GetParam();
  const Screen s = run(p.lines, 800);
  EXPECT_EQ(s.stack(), with_depth(p.stack)) << "message row: " << s.row(6);
  EXPECT_EQ(s.trimmed_row(6), "");
}

INSTANTIATE_TEST_SUITE_P(Kernel, Programs, ::testing::ValuesIn(programs),
                         [](const auto& test) { return case_name(test.param.what); });

// Each line runs in a session of its own, and only the last output row is compared.
struct Output {
  std::string what;
  std::string line;
  std::string row;  // the last row of output
};

// The .R row shows fields joined without a space: -5 in 6 columns, 65535 in 7, 12 in exactly 2,
// and 123, which is wider than its 2 columns and is printed whole. B. drops leading zeros, while
// H. pads to four digits.
const Output outputs[] = {
    {".S shows the whole stack, deepest first", "1 2 3 4 5 6 7 8 -9 10 .S", "10: 1 2 3 4 5 6 7 8 -9 10"},
    {".S on an empty stack", ".S", "0:"},
    {".R and U.R align to the right", "-5 6 .R #FFFF 7 U.R 12 2 .R 123 2 .R", "    -5  6553512123"},
    {"B. and H.", "5 B. #8001 B. 255 H.", "101 1000000000000001 #00FF"},
    {"U. and .", "-1 U. -1 .", "65535 -1"},
};

void PrintTo(const Output& o, std::ostream* os) { *os << o.what; }

class Outputs : public Session, public ::testing::WithParamInterface<Output> {};

TEST_P(Outputs, ShowTheirText) {
  const Output& o = GetParam();
  const Screen s = run({o.line});
  ASSERT_FALSE(s.output().empty());
  EXPECT_EQ(s.output().back(), o.row) << "message row: " << s.row(6);
}

INSTANTIATE_TEST_SUITE_P(Kernel, Outputs, ::testing::ValuesIn(outputs),
                         [](const auto& test) { return case_name(test.param.what); });

TEST_F(Session, WordsListsTheKernelsWordsThenTheSessionsInOrder) {
  // Rows are joined with a space because WORDS breaks them between names; a name at the start of a
  // row then looks like any other.
  const auto listed = [](const Screen& s) {
    std::string all;
    for (const std::string& r : s.output()) all += " " + r;
    return all;
  };
  const std::string words = listed(run({": AA 1 ; 5 VAR BB : CC 3 ;", "WORDS"}));
  // The tail is 16 characters long. SEARCH is the last of the kernel's own names, so a new kernel
  // word listed after it changes this text and the one below.
  EXPECT_EQ(words.substr(words.size() - 16), " SEARCH AA BB CC") << words;
  // FORGET BB takes CC with it, since CC was defined later; only AA stays.
  const std::string after = listed(run({": AA 1 ; : BB 2 ; : CC 3 ;", "FORGET BB WORDS"}));
  EXPECT_EQ(after.substr(after.size() - 10), " SEARCH AA") << after;
}

TEST_F(Session, WordsBreaksRowsBetweenNames) {
  const Screen s = run({"WORDS"});
  const std::vector<std::string> out = s.output();
  ASSERT_GE(out.size(), 5u);
  for (std::size_t i = 1; i < out.size(); ++i) EXPECT_NE(out[i][0], ' ') << out[i];
  // A row has 64 columns; the limit of 63 keeps the last one free, so names in neighbouring rows
  // do not run together on the screen.
  for (const std::string& r : out) EXPECT_LE(r.size(), 63u) << r;
}

TEST_F(Session, HelpSaysWhereToLook) {
  const Screen s = run({"HELP"});
  const std::vector<std::string> out = s.output();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_NE(out[1].find("docs/ips.md"), std::string::npos) << out[1];
  EXPECT_NE(out[2].find("SAVE"), std::string::npos) << out[2];
}

// SAVE writes the whole Image; as the kernel of the next run it boots into
// the saved session.
TEST_F(Session, ASavedSessionBootsWithItsWords) {
  // V starts as 77 and is set to 9 before the save, so the 9 read after the boot shows that
  // changed data was saved and not just the definitions. The 1 after SAVE shows that the rest of
  // the line still runs.
  const Screen s = run({": SQ DUP * ; 77 VAR V 9 V !", "S\" WORK.BIN \" SAVE 1"});
  EXPECT_EQ(s.trimmed_row(6), "");
  EXPECT_EQ(s.stack(), with_depth({"1"}));
  ASSERT_EQ(fs::file_size(dir / "WORK.BIN"), 65536u) << "the whole Image, nothing more";

  write_file(dir / "QUILLON.CFG", "DESKTOP-KERNAL-BIN=WORK.BIN\r\n");
  const Screen t = run({"5 SQ V @ : CUBE DUP SQ * ; 2 CUBE"});
  EXPECT_EQ(t.trimmed_row(0), "IPS desktop kernel 1.0 for quillon");
  EXPECT_EQ(t.stack(), with_depth({"25", "9", "8"})) << t.row(6);
  EXPECT_EQ(t.trimmed_row(6), "");
}

// SAVE writes NAME.TMP and renames it over the old file only once it is
// whole: a failure leaves the earlier save as it was and no temporary file,
// and a rename that fails says where the session is.
TEST_F(Session, SaveNeverLeavesAHalfImage) {
  // The 252-character name is itself within the 255 that Linux file systems usually allow, but
  // .TMP makes it 256. The 100 KiB disk holds one image of 64 KiB, not two.
  struct Case {
    std::string what, name, message;
    bool old_file;              // an earlier save of that name is there
    std::string saved_in;       // the file that holds the session after it, empty for none
    std::string kept;           // a file that must keep the earlier save's bytes, empty for none
  } cases[] = {
      {"a new file", "WORK.BIN", "", false, "WORK.BIN", ""},
      {"over an earlier save", "WORK.BIN", "", true, "WORK.BIN", ""},
      {"a directory of that name", "SUB", "SUB.TMP kept", false, "SUB.TMP", ""},
      {"a name too long for .TMP", std::string(252, 'N'), "file not written", false, "", ""},
      {"a disk without room for both", "DISK/WORK.BIN", "file not written", true, "", "DISK/WORK.BIN"},
  };
  for (const Case& c : cases) {
    // GoogleTest has already called SetUp before the body and calls TearDown after it, so this
    // order keeps the calls paired.
    TearDown();  // a fresh directory for each case
    SetUp();
    bool mounted = false;
    if (c.name.rfind("DISK/", 0) == 0) {
      fs::create_directory(dir / "DISK");
      const std::string mount = "mount -t tmpfs -o size=100k tmpfs '" + (dir / "DISK").string() + "' 2>/dev/null";
      // The user is tested first, so without root no mount is tried. A case that cannot mount is
      // passed over with continue, and the cases after it still run.
      mounted = geteuid() == 0 && std::system(mount.c_str()) == 0;
      if (!mounted) {
        std::cout << "skipped \"" << c.what << "\": mounting a small tmpfs needs root\n";
        continue;
      }
    }
    if (c.name == "SUB") fs::create_directory(dir / "SUB");
    // The filler has the size of a real image, so only its bytes tell an earlier save from a new
    // one.
    const std::string earlier(65536, '\x5A');
    if (c.old_file) write_file(dir / c.name, earlier);
    const Screen s = run({": SQ DUP * ;", "S\" " + c.name + " \" SAVE"});
    EXPECT_EQ(s.trimmed_row(6), c.message) << c.what;
    if (!c.saved_in.empty()) {
      const std::string image = read_file(dir / c.saved_in);
      EXPECT_EQ(image.size(), 65536u) << c.what;
      // The Image begins with the screen, whose first row holds this 34-character greeting.
      EXPECT_EQ(image.substr(0, 34), "IPS desktop kernel 1.0 for quillon") << c.what << ": the session's screen";
    }
    if (!c.kept.empty()) {
      EXPECT_EQ(read_file(dir / c.kept), earlier) << c.what << ": the earlier save is whole";
    }
    // SUB.TMP is the one temporary file meant to stay, and saved_in exempts it. The search also
    // covers DISK, so it has to come before the unmount.
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (e.path().filename().string() == c.saved_in) continue;
      EXPECT_EQ(e.path().string().find(".TMP"), std::string::npos) << c.what << ": " << e.path() << " stayed";
    }
    // Unmounted only after the checks have read its files, and before the next case's TearDown.
    if (mounted) {
      EXPECT_EQ(std::system(("umount '" + (dir / "DISK").string() + "'").c_str()), 0);
    }
  }
}

}  // namespace
