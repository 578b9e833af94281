// The one list of code numbers: the interface between every kernel and the VM.
//
// One row per assigned code, in number order:
//
//   X(number, routine, "name", "stack effect", operand, path, part)
//
//   routine  quillon's primitive prim_<routine>(Machine&)
//   name     the word's name in the kernel sources and in brandle's listing
//   operand  what follows the word's cell in threaded code: none, byte (one
//            byte), literal (a two-byte literal) or branch (a two-byte target)
//   path     fast: the interpreter loop runs it inline on its registers;
//            table: it is called through the code table
//   part     the subsystem that defines and binds the primitive: core,
//            console, serial or host
//
// quillon's binding, the loop's inline selection, brandle's operand words
// and the code table in docs/codes.md are all built from this list. Codes
// that no row names are free and hold the no-operation primitive.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#define IPS_CODES(X)                                                                                                   \
  X(0,   nop,                  "nop",                  "( -- )",                                none,    fast,  core)    \
  X(1,   enter,                "enter",                "( -- ) r: ( -- ip )",                   none,    fast,  core)    \
  X(2,   constant,             "constant",             "( -- w )",                              none,    fast,  core)    \
  X(3,   variable,             "variable",             "( -- a )",                              none,    fast,  core)    \
  X(4,   exit,                 "return",               "( -- ) r: ( ip -- )",                   none,    fast,  core)    \
  X(5,   fetch,                "@",                    "( a -- w )",                            none,    fast,  core)    \
  X(6,   fetch_byte,           "@B",                   "( a -- b )",                            none,    fast,  core)    \
  X(7,   store,                "!",                    "( w a -- )",                            none,    fast,  core)    \
  X(8,   store_byte,           "!B",                   "( w a -- )",                            none,    fast,  core)    \
  X(9,   literal1,             "1bliteral",            "( -- b )",                              byte,    fast,  core)    \
  X(10,  literal2,             "2bliteral",            "( -- w )",                              literal, fast,  core)    \
  X(11,  bronz,                "bronz",                "( f -- )",                              branch,  fast,  core)    \
  X(12,  jump,                 "jump",                 "( -- )",                                branch,  fast,  core)    \
  X(13,  drop,                 "drop",                 "( x -- )",                              none,    fast,  core)    \
  X(14,  drop2,                "drop2",                "( x y -- )",                            none,    fast,  core)    \
  X(15,  add,                  "+",                    "( a b -- a+b )",                        none,    fast,  core)    \
  X(16,  sub,                  "-",                    "( a b -- a-b )",                        none,    fast,  core)    \
  X(17,  dup,                  "dup",                  "( a -- a a )",                          none,    fast,  core)    \
  X(18,  dup2,                 "dup2",                 "( a b -- a b a b )",                    none,    fast,  core)    \
  X(19,  swap,                 "swap",                 "( a b -- b a )",                        none,    fast,  core)    \
  X(20,  over,                 "over",                 "( a b -- a b a )",                      none,    fast,  core)    \
  X(21,  rot_down,             "rot-down",             "( a b c -- c a b )",                    none,    fast,  core)    \
  X(22,  rot_up,               "rot-up",               "( a b c -- b c a )",                    none,    fast,  core)    \
  X(23,  loop_index,           "I",                    "( -- i )",                              none,    fast,  core)    \
  X(24,  to_r,                 ">r",                   "( x -- ) r: ( -- x )",                  none,    fast,  core)    \
  X(25,  from_r,               "r>",                   "( -- x ) r: ( x -- )",                  none,    fast,  core)    \
  X(26,  zero_eq,              "=0",                   "( a -- f )",                            none,    fast,  core)    \
  X(27,  gt_zero,              ">0",                   "( a -- f )",                            none,    fast,  core)    \
  X(28,  lt_zero,              "<0",                   "( a -- f )",                            none,    fast,  core)    \
  X(29,  unsigned_ge,          "u>=",                  "( a b -- f )",                          none,    fast,  core)    \
  X(30,  compare_fields,       "compare-fields",       "( a1 a2 n -- r )",                      none,    fast,  core)    \
  X(31,  invert,               "invert",               "( a -- ~a )",                           none,    fast,  core)    \
  X(32,  and_,                 "and",                  "( a b -- a&b )",                        none,    fast,  core)    \
  X(33,  or_,                  "or",                   "( a b -- a|b )",                        none,    fast,  core)    \
  X(34,  xor_,                 "xor",                  "( a b -- a^b )",                        none,    fast,  core)    \
  X(35,  bit_mask,             "bit",                  "( n -- m )",                            none,    fast,  core)    \
  X(36,  clear_bit,            "cbit",                 "( n a -- )",                            none,    fast,  core)    \
  X(37,  set_bit,              "sbit",                 "( n a -- )",                            none,    fast,  core)    \
  X(38,  test_bit,             "tbit",                 "( n a -- f )",                          none,    fast,  core)    \
  X(39,  loop_entry,           "$jeex",                "( start limit -- )",                    branch,  fast,  core)    \
  X(40,  loop_end,             "loopex",               "( -- )",                                branch,  fast,  core)    \
  X(41,  loop_end_step,        "+loopex",              "( step -- )",                           branch,  fast,  core)    \
  X(42,  move_bytes,           "move-bytes",           "( src dst n -- )",                      none,    fast,  core)    \
  X(43,  umul,                 "u*",                   "( a b -- lo hi )",                      none,    table, core)    \
  X(44,  udiv,                 "u/mod",                "( lo hi d -- q r )",                    none,    table, core)    \
  X(45,  execute,              "execute",              "( wa -- )",                             none,    fast,  core)    \
  X(46,  name_code,            "name-code-step",       "( z y x -- z' y' )",                    none,    table, core)    \
  X(47,  dict_search,          "dict-search",          "( -- a )",                              none,    table, core)    \
  X(48,  name_scan,            "name-scan",            "( c -- r )",                            none,    table, core)    \
  X(49,  negate,               "negate",               "( a -- -a )",                           none,    fast,  core)    \
  X(50,  crc_step,             "crc-step",             "( crc byte -- crc' )",                  none,    table, serial)  \
  X(51,  feed_close,           "feed-close",           "( -- )",                                none,    table, console) \
  X(52,  feed_open,            "feed-open",            "( a n -- f )",                          none,    table, console) \
  X(53,  run_command,          "run-command",          "( a n -- 1 )",                          none,    table, host)    \
  X(54,  load_file,            "load-file",            "( start a n -- 1 | start 0 )",          none,    table, host)    \
  X(55,  save_file,            "save-file",            "( start end a n -- 1 | start end 0 )",  none,    table, host)    \
  X(56,  set_cursor,           "set-cursor",           "( position -- )",                       none,    table, console) \
  X(57,  get_ps,               "ps@",                  "( -- p )",                              none,    fast,  core)    \
  X(58,  set_ps,               "ps!",                  "( p -- )",                              none,    fast,  core)    \
  X(59,  vector_transform,     "vectoring",            "( z x y t -- z' x' 0 )",                none,    table, core)    \
  X(60,  rotation_transform,   "rotation",             "( z x y t -- 0 x' y' )",                none,    table, core)    \
  X(61,  exchange_triples,     "exchange-triples",     "( a b c d e f -- d e f a b c )",        none,    fast,  core)    \
  X(63,  add32,                "d+",                   "( a1 a2 b1 b2 -- s1 s2 )",              none,    table, core)    \
  X(64,  sub32,                "d-",                   "( a1 a2 b1 b2 -- d1 d2 )",              none,    table, core)    \
  X(65,  idle,                 "idle",                 "( -- )",                                none,    table, console) \
  X(66,  get_rs,               "rs@",                  "( -- r )",                              none,    table, core)    \
  X(67,  set_rs,               "rs!",                  "( r -- )",                              none,    table, core)    \
  X(68,  line_wait,            "line-wait",            "( -- )",                                none,    table, console) \
  X(69,  output_line,          "output-line",          "( a n f -- )",                          none,    table, host)    \
  X(70,  error_report,         "error-report",         "( msg-a msg-n name-a name-n line -- )", none,    table, host)    \
  X(71,  abort_vector,         "abort-vector",         "( wa a -- )",                           none,    table, core)    \
  X(72,  rs_floor,             "rs-floor",             "( a -- )",                              none,    table, core)    \
  X(73,  key,                  "key",                  "( -- c scan )",                         none,    table, console) \
  X(74,  key_query,            "key?",                 "( -- f )",                              none,    table, console) \
  X(128, nop,                  "nop-128",              "( -- )",                                none,    fast,  core)    \
  X(129, nop,                  "nop-129",              "( -- )",                                none,    fast,  core)    \
  X(130, port_out_byte,        "port-out-byte",        "( value ioport -- )",                   none,    table, serial)  \
  X(131, port_out_word,        "port-out-word",        "( value ioport -- )",                   none,    table, serial)  \
  X(132, far_read_byte,        "far-read-byte",        "( segment offset -- byte )",            none,    table, serial)  \
  X(133, far_read_word,        "far-read-word",        "( segment offset -- word )",            none,    table, serial)  \
  X(134, far_write_byte,       "far-write-byte",       "( value segment offset -- )",           none,    table, serial)  \
  X(135, far_write_word,       "far-write-word",       "( value segment offset -- )",           none,    table, serial)  \
  X(136, serial_send,          "serial-send",          "( byte port -- )",                      none,    table, serial)  \
  X(137, serial_receive,       "serial-receive",       "( port -- byte )",                      none,    table, serial)  \
  X(138, serial_rx_count,      "serial-rx-count",      "( port -- count )",                     none,    table, serial)  \
  X(139, serial_tx_count,      "serial-tx-count",      "( port -- count )",                     none,    table, serial)  \
  X(140, file_open,            "file-open",            "( mode a n -- slot )",                  none,    table, host)    \
  X(141, file_close,           "file-close",           "( slot -- flag )",                      none,    table, host)    \
  X(142, file_read,            "file-read",            "( count addr slot -- total )",          none,    table, host)    \
  X(143, file_write,           "file-write",           "( count addr slot -- total )",          none,    table, host)    \
  X(144, file_seek,            "file-seek",            "( lo hi method slot -- lo' hi' flag )", none,    table, host)    \
  X(145, file_read_byte,       "file-read-byte",       "( slot -- c )",                         none,    table, host)    \
  X(146, file_write_byte,      "file-write-byte",      "( c slot -- flag )",                    none,    table, host)    \
  X(147, file_commit,          "file-commit",          "( slot -- flag )",                      none,    table, host)    \
  X(148, file_delete,          "file-delete",          "( a n -- flag )",                       none,    table, host)    \
  X(149, file_rename,          "file-rename",          "( old-a old-n new-a new-n -- flag )",   none,    table, host)    \
  X(150, file_eof,             "file-eof",             "( slot -- f )",                         none,    table, host)    \
  X(151, serial_receive_block, "serial-receive-block", "( n address port -- count )",           none,    table, serial)  \
  X(152, serial_send_block,    "serial-send-block",    "( n address port -- count )",           none,    table, serial)  \
  X(153, serial_flush_rx,      "serial-flush-rx",      "( port -- )",                           none,    table, serial)  \
  X(154, port_in_byte,         "port-in-byte",         "( ioport -- byte )",                    none,    table, serial)  \
  X(155, port_in_word,         "port-in-word",         "( ioport -- word )",                    none,    table, serial)  \
  X(156, define_macro,         "define-macro",         "( a n scancode -- )",                   none,    table, console)

enum class CodeOperand : std::uint8_t { none, byte, literal, branch };
enum class CodePath : std::uint8_t { fast, table };
enum class CodePart : std::uint8_t { core, console, serial, host };

struct CodeRow {
  int number;
  std::string_view name;
  std::string_view effect;
  CodeOperand operand;
  CodePath path;
  CodePart part;
};

inline constexpr CodeRow code_rows[] = {
#define IPS_CODE_ROW(number, routine, name, effect, operand, path, part) \
  {number, name, effect, CodeOperand::operand, CodePath::path, CodePart::part},
    IPS_CODES(IPS_CODE_ROW)
#undef IPS_CODE_ROW
};

// The checks on a list of rows; the code list must pass both.
constexpr bool code_numbers_used_once(const CodeRow* rows, std::size_t count) {
  std::array<bool, 256> used{};
  for (std::size_t i = 0; i < count; ++i) {
    const int n = rows[i].number;
    if (n < 0 || n > 255 || used[static_cast<std::size_t>(n)]) return false;
    used[static_cast<std::size_t>(n)] = true;
  }
  return true;
}

constexpr bool code_names_used_once(const CodeRow* rows, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t j = i + 1; j < count; ++j)
      if (rows[i].name == rows[j].name) return false;
  return true;
}

// A repeated number would silently overwrite another code when bound; a
// repeated name would make brandle's lookup by name ambiguous.
static_assert(code_numbers_used_once(code_rows, std::size(code_rows)), "a code number is out of range or used twice");
static_assert(code_names_used_once(code_rows, std::size(code_rows)), "a code name is used twice");

// The rows whose words carry an inline operand: brandle looks names up among
// these alone, once for every cell of its detailed listing.
namespace code_list_detail {

constexpr std::size_t operand_row_count() {
  std::size_t n = 0;
  for (const CodeRow& r : code_rows)
    if (r.operand != CodeOperand::none) ++n;
  return n;
}

constexpr std::array<CodeRow, operand_row_count()> operand_rows() {
  std::array<CodeRow, operand_row_count()> rows{};
  std::size_t n = 0;
  for (const CodeRow& r : code_rows)
    if (r.operand != CodeOperand::none) rows[n++] = r;
  return rows;
}

}  // namespace code_list_detail

inline constexpr auto code_operand_rows = code_list_detail::operand_rows();

// The inline operand of the word named `name` (brandle finds words by name).
constexpr CodeOperand code_operand(std::string_view name) {
  for (const CodeRow& r : code_operand_rows)
    if (r.name == name) return r.operand;
  return CodeOperand::none;
}

// The bytes of that operand in threaded code.
constexpr int operand_bytes(CodeOperand o) {
  return o == CodeOperand::none ? 0 : o == CodeOperand::byte ? 1 : 2;
}
