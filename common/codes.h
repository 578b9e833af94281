// The one list of code numbers: the interface between every kernel and the VM.
//
// One row per assigned code, in number order:
//
//   X(number, routine, "name", "kernel name", "stack effect", operand, path, part)
//
//   routine      quillon's primitive prim_<routine>(Machine&)
//   name         the word's name in brandle's listing and in traces
//   kernel name  the name kernels/shared/machine.ips gives the word (N RCODE
//                name; a test holds the two together), once the kernel has
//                booted: the source declares brandle's keywords (DUP, VERT,
//                @, ...) under stand-in names with a leading _. Empty where
//                the kernels declare no word of the code
//   operand      what follows the word's cell in threaded code: none, byte (one
//                byte), literal (a two-byte literal) or branch (a two-byte target)
//   path         plain: the interpreter loop runs it inline on its registers
//                (PLAIN_OPS in vm/core/ops.h); hooked: inline, through the
//                access and screen hooks (HOOKED_OPS); table: it is called
//                through the code table
//   part         the subsystem that defines and binds the primitive: core,
//                console, serial or host
//
// quillon's binding, the loop's inline selection, brandle's operand words
// and the code table in docs/codes.md are all built from this list. Codes
// that no row names are free and hold the no-operation primitive.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// A use site passes the name of a macro with eight parameters as X, as code_rows does below, and
// gets one call of it per row. The routine, operand, path and part arrive as bare tokens, the
// three texts as string literals. One routine may serve several rows: nop has 0, 128 and 129, so
// the number or the name identifies a row, not the routine. Numbers 62, 77 to 127 and 157 to 255
// are free. The checks below do not test the ascending order, but code_table_markdown prints the
// rows as they stand.
#define IPS_CODES(X)                                                                                                                    \
  X(0,   nop,                  "nop",                  "",           "( -- )",                                none,    plain,  core)    \
  X(1,   enter,                "enter",                "",           "( -- ) r: ( -- ip )",                   none,    plain,  core)    \
  X(2,   constant,             "constant",             "",           "( -- w )",                              none,    plain,  core)    \
  X(3,   variable,             "variable",             "",           "( -- a )",                              none,    plain,  core)    \
  X(4,   exit,                 "return",               "retex",      "( -- ) r: ( ip -- )",                   none,    plain,  core)    \
  X(5,   fetch,                "@",                    "@",          "( a -- w )",                            none,    hooked, core)    \
  X(6,   fetch_byte,           "@B",                   "@B",         "( a -- b )",                            none,    hooked, core)    \
  X(7,   store,                "!",                    "!",          "( w a -- )",                            none,    hooked, core)    \
  X(8,   store_byte,           "!B",                   "!B",         "( w a -- )",                            none,    hooked, core)    \
  X(9,   literal1,             "1bliteral",            "1bliteral",  "( -- b )",                              byte,    hooked, core)    \
  X(10,  literal2,             "2bliteral",            "2bliteral",  "( -- w )",                              literal, plain,  core)    \
  X(11,  bronz,                "bronz",                "bronz",      "( f -- )",                              branch,  plain,  core)    \
  X(12,  jump,                 "jump",                 "jump",       "( -- )",                                branch,  plain,  core)    \
  X(13,  drop,                 "drop",                 "DEL",        "( x -- )",                              none,    plain,  core)    \
  X(14,  drop2,                "drop2",                "PWEG",       "( x y -- )",                            none,    plain,  core)    \
  X(15,  add,                  "+",                    "+",          "( a b -- a+b )",                        none,    plain,  core)    \
  X(16,  sub,                  "-",                    "-",          "( a b -- a-b )",                        none,    plain,  core)    \
  X(17,  dup,                  "dup",                  "DUP",        "( a -- a a )",                          none,    plain,  core)    \
  X(18,  dup2,                 "dup2",                 "PDUP",       "( a b -- a b a b )",                    none,    plain,  core)    \
  X(19,  swap,                 "swap",                 "VERT",       "( a b -- b a )",                        none,    plain,  core)    \
  X(20,  over,                 "over",                 "ZWO",        "( a b -- a b a )",                      none,    plain,  core)    \
  X(21,  rot_down,             "rot-down",             "RDU",        "( a b c -- c a b )",                    none,    plain,  core)    \
  X(22,  rot_up,               "rot-up",               "RDO",        "( a b c -- b c a )",                    none,    plain,  core)    \
  X(23,  loop_index,           "I",                    "I",          "( -- i )",                              none,    plain,  core)    \
  X(24,  to_r,                 ">r",                   "S>R",        "( x -- ) r: ( -- x )",                  none,    plain,  core)    \
  X(25,  from_r,               "r>",                   "R>S",        "( -- x ) r: ( x -- )",                  none,    plain,  core)    \
  X(26,  zero_eq,              "=0",                   "=0",         "( a -- f )",                            none,    hooked, core)    \
  X(27,  gt_zero,              ">0",                   ">0",         "( a -- f )",                            none,    hooked, core)    \
  X(28,  lt_zero,              "<0",                   "<0",         "( a -- f )",                            none,    hooked, core)    \
  X(29,  unsigned_ge,          "u>=",                  ">=U",        "( a b -- f )",                          none,    hooked, core)    \
  X(30,  compare_fields,       "compare-fields",       "F-VERGL",    "( a1 a2 n -- r )",                      none,    hooked, core)    \
  X(31,  invert,               "invert",               "INV",        "( a -- ~a )",                           none,    hooked, core)    \
  X(32,  and_,                 "and",                  "UND",        "( a b -- a&b )",                        none,    hooked, core)    \
  X(33,  or_,                  "or",                   "ODER",       "( a b -- a|b )",                        none,    hooked, core)    \
  X(34,  xor_,                 "xor",                  "EXO",        "( a b -- a^b )",                        none,    hooked, core)    \
  X(35,  bit_mask,             "bit",                  "BIT",        "( n -- m )",                            none,    plain,  core)    \
  X(36,  clear_bit,            "cbit",                 "CBIT",       "( n a -- )",                            none,    hooked, core)    \
  X(37,  set_bit,              "sbit",                 "SBIT",       "( n a -- )",                            none,    hooked, core)    \
  X(38,  test_bit,             "tbit",                 "TBIT",       "( n a -- f )",                          none,    hooked, core)    \
  X(39,  loop_entry,           "$jeex",                "$jeex",      "( start limit -- )",                    branch,  plain,  core)    \
  X(40,  loop_end,             "loopex",               "loopex",     "( -- )",                                branch,  plain,  core)    \
  X(41,  loop_end_step,        "+loopex",              "+loopex",    "( step -- )",                           branch,  plain,  core)    \
  X(42,  move_bytes,           "move-bytes",           ">>>",        "( src dst n -- )",                      none,    hooked, core)    \
  X(43,  umul,                 "u*",                   "U*",         "( a b -- lo hi )",                      none,    table,  core)    \
  X(44,  udiv,                 "u/mod",                "U/",         "( lo hi d -- q r )",                    none,    table,  core)    \
  X(45,  execute,              "execute",              "EXEC",       "( wa -- )",                             none,    plain,  core)    \
  X(46,  name_code,            "name-code-step",       "$NAMECODE",  "( z y x -- z' y' )",                    none,    table,  core)    \
  X(47,  dict_search,          "dict-search",          "$SEARCH",    "( -- a )",                              none,    table,  core)    \
  X(48,  name_scan,            "name-scan",            "$SCAN",      "( c -- r )",                            none,    table,  core)    \
  X(49,  negate,               "negate",               "CHS",        "( a -- -a )",                           none,    plain,  core)    \
  X(50,  crc_step,             "crc-step",             "CRC",        "( crc byte -- crc' )",                  none,    table,  serial)  \
  X(51,  feed_close,           "feed-close",           "$FEEDCLOSE", "( -- )",                                none,    table,  console) \
  X(52,  feed_open,            "feed-open",            "$FEEDOPEN",  "( a n -- f )",                          none,    table,  console) \
  X(53,  run_command,          "run-command",          "$OSCLI",     "( a n -- 1 )",                          none,    table,  host)    \
  X(54,  load_file,            "load-file",            "$BLOAD",     "( start a n -- 1 | start 0 )",          none,    table,  host)    \
  X(55,  save_file,            "save-file",            "$BSAVE",     "( start end a n -- 1 | start end 0 )",  none,    table,  host)    \
  X(56,  set_cursor,           "set-cursor",           "$CURSOR",    "( position -- )",                       none,    table,  console) \
  X(57,  get_ps,               "ps@",                  "$PS@",       "( -- p )",                              none,    plain,  core)    \
  X(58,  set_ps,               "ps!",                  "$PS!",       "( p -- )",                              none,    plain,  core)    \
  X(59,  vector_transform,     "vectoring",            "VEKTOR",     "( z x y t -- z' x' 0 )",                none,    table,  core)    \
  X(60,  rotation_transform,   "rotation",             "ROTATION",   "( z x y t -- 0 x' y' )",                none,    table,  core)    \
  X(61,  exchange_triples,     "exchange-triples",     "3VERT",      "( a b c d e f -- d e f a b c )",        none,    hooked, core)    \
  X(63,  add32,                "d+",                   "D+",         "( a1 a2 b1 b2 -- s1 s2 )",              none,    table,  core)    \
  X(64,  sub32,                "d-",                   "D-",         "( a1 a2 b1 b2 -- d1 d2 )",              none,    table,  core)    \
  X(65,  idle,                 "idle",                 "$IDLE",      "( -- )",                                none,    table,  console) \
  X(66,  get_rs,               "rs@",                  "$RS@",       "( -- r )",                              none,    table,  core)    \
  X(67,  set_rs,               "rs!",                  "$RS!",       "( r -- )",                              none,    table,  core)    \
  X(68,  line_wait,            "line-wait",            "$LINEWAIT",  "( -- )",                                none,    table,  console) \
  X(69,  output_line,          "output-line",          "$OUTLINE",   "( a n f -- )",                          none,    table,  host)    \
  X(70,  error_report,         "error-report",         "$ERRREPORT", "( msg-a msg-n name-a name-n line -- )", none,    table,  host)    \
  X(71,  abort_vector,         "abort-vector",         "$ABORTV",    "( wa a -- )",                           none,    table,  core)    \
  X(72,  rs_floor,             "rs-floor",             "$RSFLOOR",   "( a -- )",                              none,    table,  core)    \
  X(73,  key,                  "key",                  "$KEY",       "( -- c scan )",                         none,    table,  console) \
  X(74,  key_query,            "key?",                 "$KEY?",      "( -- f )",                              none,    table,  console) \
  X(75,  debug_info,           "debug-info",           "$DEBUGINFO", "( a -- )",                              none,    table,  host)    \
  X(76,  screen_shown,         "screen-shown",         "",           "( -- f )",                              none,    table,  host)    \
  X(128, nop,                  "nop-128",              "",           "( -- )",                                none,    plain,  core)    \
  X(129, nop,                  "nop-129",              "",           "( -- )",                                none,    plain,  core)    \
  X(130, port_out_byte,        "port-out-byte",        "OUTB",       "( value ioport -- )",                   none,    table,  serial)  \
  X(131, port_out_word,        "port-out-word",        "OUTW",       "( value ioport -- )",                   none,    table,  serial)  \
  X(132, far_read_byte,        "far-read-byte",        "FAR@B",      "( segment offset -- byte )",            none,    table,  serial)  \
  X(133, far_read_word,        "far-read-word",        "FAR@",       "( segment offset -- word )",            none,    table,  serial)  \
  X(134, far_write_byte,       "far-write-byte",       "FAR!B",      "( value segment offset -- )",           none,    table,  serial)  \
  X(135, far_write_word,       "far-write-word",       "FAR!",       "( value segment offset -- )",           none,    table,  serial)  \
  X(136, serial_send,          "serial-send",          "SER!",       "( byte port -- )",                      none,    table,  serial)  \
  X(137, serial_receive,       "serial-receive",       "SER@",       "( port -- byte )",                      none,    table,  serial)  \
  X(138, serial_rx_count,      "serial-rx-count",      "SER?",       "( port -- count )",                     none,    table,  serial)  \
  X(139, serial_tx_count,      "serial-tx-count",      "SERTX?",     "( port -- count )",                     none,    table,  serial)  \
  X(140, file_open,            "file-open",            "FOPEN",      "( mode a n -- slot )",                  none,    table,  host)    \
  X(141, file_close,           "file-close",           "FCLOSE",     "( slot -- flag )",                      none,    table,  host)    \
  X(142, file_read,            "file-read",            "FREAD",      "( count addr slot -- total )",          none,    table,  host)    \
  X(143, file_write,           "file-write",           "FWRITE",     "( count addr slot -- total )",          none,    table,  host)    \
  X(144, file_seek,            "file-seek",            "FSEEK",      "( lo hi method slot -- lo' hi' flag )", none,    table,  host)    \
  X(145, file_read_byte,       "file-read-byte",       "FGETB",      "( slot -- c )",                         none,    table,  host)    \
  X(146, file_write_byte,      "file-write-byte",      "FPUTB",      "( c slot -- flag )",                    none,    table,  host)    \
  X(147, file_commit,          "file-commit",          "FCOMMIT",    "( slot -- flag )",                      none,    table,  host)    \
  X(148, file_delete,          "file-delete",          "FDELETE",    "( a n -- flag )",                       none,    table,  host)    \
  X(149, file_rename,          "file-rename",          "FRENAME",    "( old-a old-n new-a new-n -- flag )",   none,    table,  host)    \
  X(150, file_eof,             "file-eof",             "FEOF",       "( slot -- f )",                         none,    table,  host)    \
  X(151, serial_receive_block, "serial-receive-block", "SERBLK@",    "( n address port -- count )",           none,    table,  serial)  \
  X(152, serial_send_block,    "serial-send-block",    "SERBLK!",    "( n address port -- count )",           none,    table,  serial)  \
  X(153, serial_flush_rx,      "serial-flush-rx",      "SERFLUSH",   "( port -- )",                           none,    table,  serial)  \
  X(154, port_in_byte,         "port-in-byte",         "INB",        "( ioport -- byte )",                    none,    table,  serial)  \
  X(155, port_in_word,         "port-in-word",         "INW",        "( ioport -- word )",                    none,    table,  serial)  \
  X(156, define_macro,         "define-macro",         "KEYMACRO",   "( a n scancode -- )",                   none,    table,  console)

// The enumerators must be spelled as in the operand column, because code_rows puts that column's
// token directly after the scope. literal and branch have the same size and differ in meaning: a
// value for 2bliteral, a place in the code for jump. A new kind needs a case in operand_text and,
// unless it is two bytes long, one in operand_bytes.
enum class CodeOperand : std::uint8_t { none, byte, literal, branch };
// plain and hooked both mean inline; they are separate values because inline_ops_match holds the
// loop's two lists against the rows one path at a time. Neighbouring codes may differ: get_ps (57)
// is plain while get_rs (66) goes through the table.
enum class CodePath : std::uint8_t { plain, hooked, table };
// The number does not tell the part: crc_step (50) belongs to serial and idle (65) to console,
// although core codes stand on both sides of them.
enum class CodePart : std::uint8_t { core, console, serial, host };

// One row of IPS_CODES as a constant. The views point at string literals, which live as long as
// the program, so rows can be copied without care for ownership. The members stand in another
// order than the macro's columns, and IPS_CODE_ROW fills them by position. Four of them share one
// type, so two exchanged texts would still compile.
struct CodeRow {
  // Must lie in 0 to 255, since the low byte of a code word selects the primitive. An int lets a
  // mistyped 256 reach code_numbers_used_once as 256; an eight-bit type could not hold it.
  int number;
  std::string_view name;
  // Text for the reader, with the top of the stack at the right end of each side. It may hold a
  // pipe, as in ( a b -- a|b ) of code 33, so it must be escaped before it goes into a Markdown
  // table.
  std::string_view effect;
  CodeOperand operand;
  CodePath path;
  CodePart part;
  // The routine token turned into text, without the prim_ prefix; and_ keeps its underscore.
  // inline_ops_match compares this member, not the name, with the loop's operations, so those
  // lists must use the same spelling.
  std::string_view routine;
  // Empty for codes 0 to 3, 76, 128 and 129, so test for that before using it. The checks in this
  // header do not look for repeated kernel names.
  std::string_view kernel_name;
};

// The macro moves the columns into member order and turns the routine into a string. Code 9, for
// instance, becomes {9, "1bliteral", "( -- b )", byte, hooked, core, "literal1", "1bliteral"},
// with the three enumerators scoped. As an inline constexpr variable the array is one object for
// the whole program, and the checks and operand_rows below can read it at compile time.
inline constexpr CodeRow code_rows[] = {
#define IPS_CODE_ROW(number, routine, name, kernel_name, effect, operand, path, part) \
  {number, name, effect, CodeOperand::operand, CodePath::path, CodePart::part, #routine, kernel_name},
    IPS_CODES(IPS_CODE_ROW)
#undef IPS_CODE_ROW
};

// The checks on a list of rows; the code list must pass them.
constexpr bool code_numbers_used_once(const CodeRow* rows, std::size_t count) {
  // One flag for each value of the low byte. The braces set them all to false, which the test
  // below depends on when it meets a number for the first time.
  std::array<bool, 256> used{};
  for (std::size_t i = 0; i < count; ++i) {
    const int n = rows[i].number;
    // The range tests must come before the lookup: they stop the expression before a number such
    // as -1 or 256 is used as an index outside the 256 flags. With the numbers 5, 7, 5 the third
    // row finds flag 5 already set and the list is refused.
    if (n < 0 || n > 255 || used[static_cast<std::size_t>(n)]) return false;
    used[static_cast<std::size_t>(n)] = true;
  }
  // Gaps between the numbers are accepted, and so is an empty list.
  return true;
}

// Holds each pair of rows against each other once; j starts behind i, so a row is not compared
// with itself. The comparison is exact, including case. The three rows that share the routine nop
// pass because their names differ: nop, nop-128 and nop-129. The work grows with the square of the
// list, but the assertion below spends it while compiling, not at run time.
constexpr bool code_names_used_once(const CodeRow* rows, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t j = i + 1; j < count; ++j)
      if (rows[i].name == rows[j].name) return false;
  return true;
}

// The interpreter loop's list of the operations it runs inline on one path
// (plain or hooked) against the rows of that path: each operation has a row
// of the path, and each row of the path names one of the operations.
constexpr bool inline_ops_match(const CodeRow* rows, std::size_t count, CodePath path, const std::string_view* ops,
                                std::size_t op_count) {
  // Looks a row's routine up in the caller's list, whatever the position; the two lists need not
  // be in the same order.
  auto listed = [&](std::string_view routine) {
    for (std::size_t i = 0; i < op_count; ++i)
      if (ops[i] == routine) return true;
    return false;
  };
  // Routine and path must match in the same row. Asked for fetch on the plain path, it finds the
  // routine at code 5, but that row is hooked, so the answer is false.
  auto has_row = [&](std::string_view routine) {
    for (std::size_t i = 0; i < count; ++i)
      if (rows[i].routine == routine && rows[i].path == path) return true;
    return false;
  };
  // From the rows to the operations: this finds a row marked inline that the loop does not list,
  // such as umul changed from table to plain in the list alone. Rows of other paths are skipped,
  // so each path needs its own call.
  for (std::size_t i = 0; i < count; ++i)
    if (rows[i].path == path && !listed(rows[i].routine)) return false;
  // From the operations to the rows: this finds an operation whose row was removed or moved to
  // another path, which the first loop cannot see because it starts from the rows that remain.
  for (std::size_t i = 0; i < op_count; ++i)
    if (!has_row(ops[i])) return false;
  // The match is by set, not by count: nop listed once covers codes 0, 128 and 129, and an
  // operation listed twice still passes. An empty list of operations matches only if no row has
  // the path.
  return true;
}

// A repeated number would silently overwrite another code when bound; a
// repeated name would make brandle's lookup by name ambiguous.
static_assert(code_numbers_used_once(code_rows, std::size(code_rows)), "a code number is out of range or used twice");
static_assert(code_names_used_once(code_rows, std::size(code_rows)), "a code name is used twice");

// The rows whose words carry an inline operand: brandle looks names up among
// these alone, once for every cell of its detailed listing.
namespace code_list_detail {

// The length of a std::array is part of its type, so the rows must be counted in a pass of their
// own before operand_rows can name its return type. The present list gives 7: codes 9 to 12 and 39
// to 41.
constexpr std::size_t operand_row_count() {
  std::size_t n = 0;
  for (const CodeRow& r : code_rows)
    if (r.operand != CodeOperand::none) ++n;
  return n;
}

// Copies the rows that have an operand, keeping their order. The condition must stay the same as
// in operand_row_count: a wider one would index past the end of the array, and a narrower one
// would leave blank rows with an empty name at the end.
constexpr std::array<CodeRow, operand_row_count()> operand_rows() {
  // The braces give every element a defined value before the loop overwrites it; n is the next
  // free place and ends equal to the array's size.
  std::array<CodeRow, operand_row_count()> rows{};
  std::size_t n = 0;
  for (const CodeRow& r : code_rows)
    if (r.operand != CodeOperand::none) rows[n++] = r;
  return rows;
}

}  // namespace code_list_detail

// Evaluated by the compiler, so no work is left for program start and there is no order of
// initialisation to mind. A row added to IPS_CODES with an operand appears here without further
// change.
inline constexpr auto code_operand_rows = code_list_detail::operand_rows();

// The inline operand of the word named `name` (brandle finds words by name).
constexpr CodeOperand code_operand(std::string_view name) {
  // The first match is the only one, because code_names_used_once holds for the whole list.
  // Looking up jump passes 1bliteral, 2bliteral and bronz, and returns branch from the fourth row.
  for (const CodeRow& r : code_operand_rows)
    if (r.name == name) return r.operand;
  // The same answer serves a listed word without an operand, such as dup, and a name that is not
  // in the list at all; a caller cannot tell the two apart from this result. Case counts, so JUMP
  // also ends here.
  return CodeOperand::none;
}

// The bytes of that operand in threaded code.
constexpr int operand_bytes(CodeOperand o) {
  // literal and branch share the last case, and a kind added to CodeOperand would count as two
  // bytes as well until it is named here. The word's own cell is not included: with its two bytes,
  // jump takes 4 bytes of threaded code, 1bliteral 3 and dup 2.
  return o == CodeOperand::none ? 0 : o == CodeOperand::byte ? 1 : 2;
}
