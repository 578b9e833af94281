/*
 * Runs short source texts through the compiler in process and checks what is left: the stack,
 * `here`, image bytes, console text and failure message. Each run has a new Compiler, so no state
 * passes between cases. A non-empty stack at the end counts as a failure, yet stack and image stay
 * readable, and many tests rely on that. Expected addresses follow from the 8-byte header, with
 * its code field at offset 6 and data from offset 8; behind ccodes_prelude the next header lies at
 * 0x22.
 */
#include <gtest/gtest.h>

#include "xcomp/helpers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Stack = std::vector<std::uint16_t>;

// The header test below takes its expected name bytes from name_code itself, so it cannot show a
// changed step; these fixed triples do.
TEST(NameCode, MatchesTheKernelsStep) {
  EXPECT_EQ(name_code(""), (std::array<std::uint8_t, 3>{0x57, 0xCE, 0x8D}));
  EXPECT_EQ(name_code("abc"), (std::array<std::uint8_t, 3>{0xCC, 0x24, 0xA2}));
}

struct KeywordCase {
  const char* source;
  Stack stack;
  std::uint16_t here;
  std::uint16_t at;  // where the expected bytes begin
  Bytes bytes;
};

// `,` stores one byte, `!` and $DEP a word, low byte first. L>>> copies byte by byte from the low
// end, so #0500 to #0501 with count 4 spreads the 7 over five bytes. !FK puts the deepest value at
// the lowest address.
TEST(Keywords, EffectOnImageAndStack) {
  // After H2INC the header of X starts at 2, so its code field is at 8 and `here` ends at 10. A
  // comment ends only at a `)` standing alone: `( a) 5 ) 6` pushes just 6.
  const KeywordCase cases[] = {
      {"HIER", {0}, 0, 0, {}},
      {"#0500 !$H HIER", {0x500}, 0x500, 0, {}},
      {"H2INC H2INC HIER", {4}, 4, 0, {0, 0, 0, 0}},
      {"7 , #1FF , HIER", {2}, 2, 0, {7, 0xFF}},
      {"#1234 $DEP HIER", {2}, 2, 0, {0x34, 0x12}},
      {"#1234 #0500 ! #0500 @", {0x1234}, 0, 0x500, {0x34, 0x12}},
      {"#12AB #0500 !B #0500 @B", {0xAB}, 0, 0x500, {0xAB, 0}},
      {"#00FF #0500 ! #0500 INCR #0500 @", {0x100}, 0, 0x500, {0, 1}},
      {"#FFFF #0500 ! #0500 INCR", {}, 0, 0x500, {0, 0}},
      {"1 2 3 #0500 3 !FK", {}, 0, 0x500, {1, 0, 2, 0, 3, 0}},
      {"9 #0500 0 !FK", {9}, 0, 0x500, {0, 0}},
      {"7 #0500 !B #0500 #0501 4 L>>>", {}, 0, 0x500, {7, 7, 7, 7, 7, 0}},
      {"7 #0500 !B #0500 #0600 0 L>>> #0600 @B", {0}, 0, 0x600, {0}},
      {"#0201 #0500 ! #0500 #0600 2 L>>>", {}, 0, 0x600, {1, 2, 0}},
      {"1 2 VERT", {2, 1}, 0, 0, {}},
      {"5 DUP", {5, 5}, 0, 0, {}},
      {"3 4 + -1 1 +", {7, 0}, 0, 0, {}},
      {"3 4 - 10 3 -", {0xFFFF, 7}, 0, 0, {}},
      {"@LINK 1 RCODE X 1 RCODE Y @LINK", {0, 8}, 16, 0, {}},
      {"#80 PRIMODIFY 0 @B", {0x80}, 0, 0, {0x80}},
      {"1 RCODE AB #40 PRIMODIFY 0 @B", {0x42}, 8, 0, {0x42}},
      {"<A 5", {}, 3, 0, {0, 0, 5}},
      {"<A A> 5", {5}, 0, 0, {}},
      {"\" AB \" #0500 !T HIER", {0}, 0, 0x500, {'A', 'B', 0}},
      {"\" \" #0500 !T", {}, 0, 0x500, {0}},
      {"H2INC 1 RCODE X ' X", {8}, 10, 0, {}},
      {"H2INC 1 RCODE X <A ' X", {}, 13, 10, {0, 0, 8}},
      {"( 1 2 ) 3", {3}, 0, 0, {}},
      {"( a) 5 ) 6", {6}, 0, 0, {}},
      {"( ) 7", {7}, 0, 0, {}},
      {"8 ( never closed 9", {8}, 0, 0, {}},
      {"20 FELD F HIER", {28}, 28, 0, {}},
  };
  for (const KeywordCase& k : cases) {
    Compiled r = compile_text(std::string(k.source) + " ( leave the stack ) ");
    SCOPED_TRACE(k.source);
    // Cases that leave results end with the leftover-stack message, which is expected; any other
    // message means the keyword itself failed.
    EXPECT_TRUE(r.c->failure.empty() || r.c->failure == "Items Left on Stack.") << r.c->failure;
    EXPECT_EQ(r.stack(), k.stack);
    EXPECT_EQ(r.c->here, k.here);
    EXPECT_EQ(r.bytes(k.at, k.bytes.size()), k.bytes);
  }
}

TEST(Keywords, DefiningWordsWriteHeaders) {
  Compiled r = compile_text(ccodes_prelude + "#0500 !$H 7 RCODE PR 9 KON K 10 VAR V 4 FELD F : C A> :INT I");
  ASSERT_EQ(r.c->failure, "");
  const auto nc = [](const char* n) { return name_code(n); };
  // Checks one header at h: length with flag bits, three name bytes, link to the header before,
  // code word. Both words have the low byte first.
  auto header = [&](std::uint16_t h, std::uint8_t len_flags, const char* name, std::uint16_t link,
                    std::uint16_t cw) {
    Bytes b = r.bytes(h, 8);
    EXPECT_EQ(b[0], len_flags) << name;
    EXPECT_EQ((std::array<std::uint8_t, 3>{b[1], b[2], b[3]}), nc(name)) << name;
    EXPECT_EQ(b[4] | b[5] << 8, link) << name;
    EXPECT_EQ(b[6] | b[7] << 8, cw) << name;
  };
  // !$H moves `here` but not the link, so PR still links to 0x1A, the header of 1bliteral. Each
  // header then follows the data before it: F at 0x51C with 8 + 4 bytes puts C at 0x528.
  header(0x500, 2, "PR", 0x1A, 7);
  header(0x508, 1, "K", 0x500, 2);
  EXPECT_EQ(r.bytes(0x510, 2), (Bytes{9, 0}));
  header(0x512, 1, "V", 0x508, 3);
  EXPECT_EQ(r.bytes(0x51A, 2), (Bytes{10, 0}));
  header(0x51C, 1, "F", 0x512, 3);
  header(0x528, 1, "C", 0x51C, 1);
  header(0x530, 0xC1, "I", 0x528, 1);
  EXPECT_EQ(r.c->here, 0x538);
  EXPECT_EQ(r.c->link, 0x530);
  EXPECT_TRUE(r.c->compile_mode);  // compile mode may stay on at the end
  EXPECT_EQ(r.bytes(0, 8)[4], 0);   // the first header links to 0
}

TEST(Keywords, ColonFlagBits) {
  // The flags share the first header byte with the name length, so WORD under :INT gives 0xC4. The
  // code word at 0x28 is the colon's for all four.
  for (auto [kw, flags] : {std::pair{":", 0x00}, {":HPRI", 0x40}, {":PRIOR", 0x80}, {":INT", 0xC0}}) {
    Compiled r = compile_text(ccodes_prelude + kw + " WORD");
    EXPECT_EQ(r.bytes(0x22, 1)[0], 4 | flags) << kw;
    EXPECT_EQ(r.bytes(0x28, 2), (Bytes{1, 0})) << kw;
  }
}

// A literal waits until ECHO or !T uses it up, and a newer one replaces it. The blank after the
// opening quote is skipped and the last character before the closing quote dropped, blank or not,
// so `" HELLO"` prints HELL.
TEST(Keywords, EchoWritesTheLiteralOnce) {
  const std::pair<const char*, const char*> cases[] = {
      {"\" HELLO \" ECHO ECHO", "HELLO\n"},
      {"\" HELLO\" ECHO", "HELL\n"},
      {"\" \" ECHO", "\n"},
      {"ECHO", ""},
      {"\" A \" \" B \" ECHO", "B\n"},
      {"\" A \" 0 !T ECHO", ""},
      {"\"  two  words  \" ECHO", " two  words \n"},
  };
  for (auto [source, echoed] : cases) {
    Compiled r = compile_text(source);
    EXPECT_TRUE(r.ok) << source;
    EXPECT_EQ(r.c->console.captured, echoed) << source;
  }
}

TEST(Keywords, LongLiteralKeepsFirst253Characters) {
  Compiled r = compile_text("\" " + std::string(300, 'q') + " \" ECHO");
  EXPECT_EQ(r.c->console.captured, std::string(253, 'q') + "\n");
}

// Tokens are shown as they are read, each with one space; line ends are lost. ECHO-OFF is read
// while the echo is still on, so it appears itself.
TEST(Keywords, EchoOnShowsTheSource) {
  Compiled r = compile_text("1 ECHO-ON 2\n3 ECHO-OFF 4 ( x ) \" T \" ECHO");
  EXPECT_EQ(r.c->console.captured,
            "2 3 ECHO-OFF T\nItems Left on Stack.\nPress <Enter> to Finish...\n");
  EXPECT_EQ(r.c->failure, "Items Left on Stack.");
}

// In compile mode a value up to 255 takes the 1-byte literal, three bytes in all, and others the
// 2-byte one: 300 is 0x012C and gives 0x18, 0, 0x2C, 1. -1 is the cell 0xFFFF and needs a word.
TEST(Core, NumbersInBothModes) {
  Compiled r = compile_text(ccodes_prelude + "<A 5 255 256 300 -1 A> 5 256 -1");
  ASSERT_EQ(r.c->failure, "Items Left on Stack.");
  EXPECT_EQ(r.bytes(0x22, 3 + 3 + 4 + 4 + 4),
            (Bytes{0x20, 0, 5, 0x20, 0, 255, 0x18, 0, 0, 1, 0x18, 0, 0x2C, 1, 0x18, 0, 0xFF, 0xFF}));
  EXPECT_EQ(r.stack(), (Stack{5, 256, 0xFFFF}));
  EXPECT_EQ(r.c->here, 0x22 + 18);
}

// Executed, a constant pushes its value, a variable or field its data address: V has its header at
// 0x2C and pushes 0x34. Compiled, all three add just their code field address, header + 6.
TEST(Core, WordsInExecuteAndCompileMode) {
  Compiled r = compile_text(ccodes_prelude + "77 KON K 88 VAR V 4 FELD F K V F <A K V F");
  EXPECT_EQ(r.stack(), (Stack{77, 0x22 + 8 + 2 + 8, 0x22 + 10 + 10 + 8}));
  EXPECT_EQ(r.bytes(0x22 + 10 + 10 + 12, 6), (Bytes{0x28, 0, 0x32, 0, 0x3C, 0}));
}

TEST(Core, ConstantTestComesFirst) {
  // With equal code words for constants and variables, a word is a constant.
  Compiled r = compile_text("5 KON K K");
  // Taken for a variable, K would push 8, the address of its data.
  EXPECT_EQ(r.stack(), (Stack{5}));
}

TEST(Core, StackHolds511Cells) {
  std::string s;
  for (int i = 0; i < 511; ++i) s += "1 ";
  Compiled full = compile_text(s);
  EXPECT_EQ(full.c->failure, "Items Left on Stack.");
  EXPECT_EQ(full.stack().size(), 511u);
  EXPECT_EQ(compile_text(s + "1").c->failure, "Stack Overflow");
}

TEST(Core, NamesCompareWithCase) {
  Compiled r = compile_text("1 RCODE dup 1 RCODE Dup");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(compile_text("1 RCODE dup 1 RCODE dup").c->failure, "The token dup is a duplicate.");
}

// A number is recognised before a defined word, so plain 12 pushes 12; the tick finds the header
// at 2 and gives its code field, 8.
TEST(Core, NumberNamedWordIsReachedOnlyByTick) {
  Compiled r = compile_text("H2INC 1 RCODE 12 12 ' 12");
  EXPECT_EQ(r.stack(), (Stack{12, 8}));
}

// Address 10 is where the code word for variables and fields lies, inside the data of $CCODES.
// FELD needs it while defining $CCODES itself, so the source stores it first, and the code field
// at 6 receives it.
TEST(Core, CcodesDefinedByFeldTakesImageWord10) {
  Compiled r = compile_text("#0321 10 ! 10 FELD $CCODES");
  EXPECT_EQ(r.bytes(6, 2), (Bytes{0x21, 0x03}));
}

// The length must fit the low six bits of the first header byte, since 0x40 and 0x80 are flags.
// Macro names have the same limit.
TEST(Core, NameOf63CharactersIsAcceptedAndLongerRefused) {
  const std::string n63(63, 'N');
  Compiled r = compile_text("H2INC 1 RCODE " + n63 + " ' " + n63);
  EXPECT_EQ(r.bytes(2, 1)[0], 63);
  EXPECT_EQ(r.stack(), (Stack{8}));
  EXPECT_EQ(compile_text("1 RCODE " + n63 + "X").c->failure,
            "Name longer than 63 characters: " + n63 + "X");
  EXPECT_EQ(compile_text(":MACRO " + n63 + "X ;MACRO").c->failure,
            "Name longer than 63 characters: " + n63 + "X");
}

// The two bytes are written one after the other: 0x34 reaches 0x3FFF, the last address, then the
// high byte fails at 0x4000. The low byte is not taken back.
TEST(Core, WordWriteAtLastByteStoresLowByteThenFails) {
  Compiled r = compile_text("#3FFF !$H #1234 $DEP");
  EXPECT_EQ(r.c->failure, "Write to memory outside of Image Buffer attempted.");
  EXPECT_EQ(r.c->image_buffer[0x3FFF], 0x34);
}

struct FailCase {
  std::string source;
  std::string message;
};

TEST(Failures, EachMessage) {
  // Messages are compared whole, double spaces included. The last one is cut at 255 characters: 10
  // for "The token " and 245 of the name. In the case ending in `$CCODES :` the colon's code word
  // is read at 0x4000 before the name is asked for, so the read error comes first.
  const FailCase cases[] = {
      {"FOO", "Unknown definition [FOO]"},
      {";MACRO", "Unknown definition [;MACRO]"},
      {"(x)", "Unknown definition [(x)]"},
      {"dup", "Unknown definition [dup]"},
      {"1", "Items Left on Stack."},
      {"DUP", "Stack Underflow"},
      {"1 -", "Stack Underflow"},
      {"RCODE X", "Stack Underflow"},
      {"KON X", "Stack Underflow"},
      {"'", "Token expected."},
      {"' FOO", "The token FOO  is unknown."},
      {"10 FELD $CCODES ' $CCODES", "The token $CCODES  is unknown."},
      {"\" abc", "Incomplete String Literal."},
      {"\"", "Incomplete String Literal."},
      {":", "Syntax Error."},
      {"1 RCODE", "Syntax Error."},
      {"1 RCODE X 1 RCODE X", "The token X is a duplicate."},
      {"1 RCODE DUP", "The token DUP is a duplicate."},
      {"1 RCODE ( a comment )", "The token ( is a duplicate."},
      {":MACRO M 1 ;MACRO 1 RCODE M", "The token M is a duplicate."},
      {"#4000 !$H 1 ,", "Write to memory outside of Image Buffer attempted."},
      {"1 #4000 !", "Write to memory outside of Image Buffer attempted."},
      {"1 #FFFF !B", "Write to memory outside of Image Buffer attempted."},
      {"#3FF9 !$H 1 RCODE X", "Write to memory outside of Image Buffer attempted."},
      {"#0 #3FFE 3 L>>>", "Write to memory outside of Image Buffer attempted."},
      {"#4000 @", "Read from memory outside of Image Buffer attempted."},
      {"#3FFF @", "Read from memory outside of Image Buffer attempted."},
      {"#4000 @B", "Read from memory outside of Image Buffer attempted."},
      {"#4000 INCR", "Read from memory outside of Image Buffer attempted."},
      {"#3FFE #0 3 L>>>", "Read from memory outside of Image Buffer attempted."},
      {"#3FF8 !$H 8 FELD $CCODES :", "Read from memory outside of Image Buffer attempted."},
      {"#4000 !$H", "End of image #4000 lies outside of Image Buffer."},
      {"1 RCODE X X", "Definition calls not allowed outside compile mode"},
      {ccodes_prelude + ": W A> W", "Definition calls not allowed outside compile mode"},
      {":MACRO", "Syntax Error."},
      {":MACRO ;MACRO", "Syntax Error."},
      {":MACRO DUP ;MACRO", "The Macro name DUP  is already used."},
      {":MACRO M ;MACRO :MACRO M ;MACRO", "The Macro name M  is already used."},
      {"1 RCODE W :MACRO W ;MACRO", "The Macro name W  is already used."},
      {":MACRO M FOO ;MACRO", "The token FOO is not numeric or is unknown."},
      {":MACRO M M ;MACRO", "The token M is not numeric or is unknown."},
      {":MACRO M LATER ;MACRO 1 RCODE LATER", "The token LATER is not numeric or is unknown."},
      {":MACRO M \" HELLO \" ;MACRO", "The token HELLO is not numeric or is unknown."},
      {":MACRO M 1 2", "Macro definition not completed."},
      {":MACRO M", "Macro definition not completed."},
      {":MACRO M ( ;MACRO )", "Macro definition not completed."},
      {"' " + std::string(300, 'x'), "The token " + std::string(245, 'x')},
  };
  for (const FailCase& f : cases) {
    Compiled r = compile_text(f.source);
    EXPECT_FALSE(r.ok) << f.source;
    EXPECT_EQ(r.c->failure, f.message) << f.source;
    EXPECT_EQ(r.c->console.captured, f.message + "\nPress <Enter> to Finish...\n") << f.source;
  }
}

TEST(Failures, NothingHappensAfterTheFirst) {
  Compiled r = compile_text("DUP 1 2 3 \" X \" ECHO 1 RCODE Y");
  EXPECT_EQ(r.c->failure, "Stack Underflow");
  EXPECT_TRUE(r.stack().empty());
  EXPECT_TRUE(r.c->dictionary.entries.empty());
  EXPECT_EQ(r.c->here, 0);
}

struct MacroCase {
  const char* what;
  std::string source;
  Stack stack;
  std::uint16_t here;
};

TEST(Macros, Expansion) {
  // A body is evaluated at the use: H2 sees `here` at 0x500 and gives 0x502, whatever it was at
  // the definition. Macros are looked up before numbers, so a macro named 12 yields 3.
  const MacroCase cases[] = {
      {"body pushes here + 2", ":MACRO H2 HIER 2 + ;MACRO #0500 !$H H2", {0x502}, 0x500},
      {"two numbers in execute mode", ":MACRO M 1 2 ;MACRO M", {1, 2}, 0},
      {"two 1-byte literals in compile mode", ":MACRO M 1 2 ;MACRO <A M", {}, 6},
      {"a macro named 12", ":MACRO 12 3 ;MACRO 12", {3}, 0},
      {"nested macros", ":MACRO A 1 ;MACRO :MACRO B A 2 A ;MACRO B", {1, 2, 1}, 0},
      {"comment in a body is dropped", ":MACRO M 1 ( c ) 2 ;MACRO M", {1, 2}, 0},
      {"keywords that read a name take it from the source",
       ":MACRO DEF RCODE ;MACRO H2INC 7 DEF X ' X", {8}, 10},
      {"string literal made of known words", ":MACRO M \" DUP \" ;MACRO 5 M ECHO", {5}, 0},
      {"case matters", ":MACRO m 4 ;MACRO 1 RCODE M m", {4}, 8},
      {"a definition alone compiles nothing", ":MACRO M 1 ;MACRO", {}, 0},
  };
  for (const MacroCase& m : cases) {
    Compiled r = compile_text(m.source + " ( end )");
    EXPECT_EQ(r.stack(), m.stack) << m.what;
    EXPECT_EQ(r.c->here, m.here) << m.what;
  }
}

// M2 expands to about 110 KB of text.
std::string large_macros() {
  // Each body stays below the 255 characters that are kept: 60 uses of 3 characters make 180.
  // Together they yield 10 * 60 * 60 = 36000 `A>`, which leave the stack and `here` alone.
  std::string s = ":MACRO M0";
  for (int i = 0; i < 60; ++i) s += " A>";
  s += " ;MACRO :MACRO M1";
  for (int i = 0; i < 60; ++i) s += " M0";
  s += " ;MACRO :MACRO M2";
  for (int i = 0; i < 10; ++i) s += " M1";
  return s + " ;MACRO";
}

// The budget is the compile's, not a source token's: M2 (about 110 KB) is
// far below it each time, and only the uses together spend it. The tests
// take a budget of 1 MiB, as the full 64 MiB takes a minute in a sanitizer
// build; the built program's budget is the default.
TEST(Macros, ExpansionBudgetCoversTheWholeCompile) {
  EXPECT_EQ(Compiler{}.expansion_budget, std::size_t{64} << 20);
  // The cycles can be defined because 1 is still a plain number when the body of A is checked.
  const struct {
    std::string uses;
    bool ok;
  } cases[] = {
      {" M2 M2 M2 M2 M2 M2 M2 M2 M2", true},       // 0.99 MB
      {" M2 M2 M2 M2 M2 M2 M2 M2 M2 M2", false},   // 1.1 MB
      {" :MACRO A 1 ;MACRO :MACRO 1 A ;MACRO A", false},  // a cycle that never reads the source
      {" :MACRO A 1 ;MACRO :MACRO 1 A A ;MACRO A", false},  // expansions open inside each other for ever
  };
  for (const auto& [uses, ok] : cases) {
    Compiled r;
    r.c->expansion_budget = std::size_t{1} << 20;
    reader_start(r.c->reader, large_macros() + uses);
    r.ok = compile_source(*r.c);
    EXPECT_EQ(r.ok, ok) << uses << ": " << r.c->failure;
    if (!ok) {
      EXPECT_EQ(r.c->failure, "Macro expansion budget spent: more than 1 MiB of macro text in one compile.");
    }
  }
}

// A macro expands in place to any depth: each macro uses the one before in
// front of a further word, so every expansion is still being read while the
// next one opens, 70000 deep (beyond the 65536 that were once the bound).
TEST(Macros, NestToAnyDepthWithinTheBudget) {
  std::string s = ":MACRO N0 A> ;MACRO";
  const int depth = 70000;
  // A body has at most 11 characters, so the whole chain spends about 770 KB of the default
  // budget.
  for (int i = 1; i <= depth; ++i) s += " :MACRO N" + std::to_string(i) + " N" + std::to_string(i - 1) + " A> ;MACRO";
  Compiled r = compile_text(s + " N" + std::to_string(depth));
  EXPECT_TRUE(r.ok) << r.c->failure;
}

// The body is kept as raw text with its outer spaces. The cut can fall inside a word: 255 is one
// space, 63 times `DUP ` and then `DU`.
TEST(Macros, BodyTextAndCut) {
  Compiled r = compile_text(":MACRO H2 HIER 2 + ;MACRO");
  ASSERT_EQ(r.c->macros.entries.size(), 1u);
  EXPECT_EQ(r.c->macros.entries[0].body, " HIER 2 + ");
  std::string many;
  for (int i = 0; i < 100; ++i) many += "DUP ";
  Compiled cut = compile_text(":MACRO M " + many + ";MACRO");
  EXPECT_EQ(cut.c->macros.entries[0].body, (" " + many).substr(0, 255));
}

// The colon finds the body used up and reads W from the source. A> leaves compile mode first, so
// the tick pushes 0x28 instead of compiling it.
TEST(Macros, BodyEndingInColonDefinesTheNextSourceName) {
  Compiled r = compile_text(ccodes_prelude + ":MACRO DEF : ;MACRO DEF W A> ' W");
  EXPECT_EQ(r.stack(), (Stack{0x28}));
  EXPECT_EQ(r.bytes(0x28, 2), (Bytes{1, 0}));
}

// The body is shown as raw text once, when the macro opens; its leading space after the one behind
// M makes two. No line end follows the echo, so the message continues the line.
TEST(Macros, ExpansionIsEchoed) {
  Compiled r = compile_text(":MACRO M 1 DUP ;MACRO ECHO-ON M + ECHO-OFF A>");
  EXPECT_EQ(r.c->console.captured,
            "M  1 DUP + ECHO-OFF Items Left on Stack.\nPress <Enter> to Finish...\n");
  EXPECT_EQ(r.c->failure, "Items Left on Stack.");
}

}  // namespace
