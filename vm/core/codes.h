// The one list of code numbers: the interface between every kernel and the VM.
//
// Each row is X(code, routine, "name", "stack effect"). The row's routine is
// prim_<routine>(Machine&), defined by the subsystem whose list holds it. The
// code table, the names in traces and the binding of each subsystem are all
// built from these lists, so they cannot drift apart. Codes that no list
// names are free and hold the no-operation primitive.
#pragma once

#include <array>
#include <string_view>

#define CORE_CODES(X)                                          \
  X(0, nop, "nop", "( -- )")                                   \
  X(1, enter, "enter", "( -- ) r: ( -- ip )")                  \
  X(2, constant, "constant", "( -- w )")                       \
  X(3, variable, "variable", "( -- a )")                       \
  X(4, exit, "return", "( -- ) r: ( ip -- )")                  \
  X(5, fetch, "@", "( a -- w )")                               \
  X(6, fetch_byte, "@B", "( a -- b )")                         \
  X(7, store, "!", "( w a -- )")                               \
  X(8, store_byte, "!B", "( w a -- )")                         \
  X(9, literal1, "1bliteral", "( -- b )")                      \
  X(10, literal2, "2bliteral", "( -- w )")                     \
  X(11, bronz, "bronz", "( f -- )")                            \
  X(12, jump, "jump", "( -- )")                                \
  X(13, drop, "drop", "( x -- )")                              \
  X(14, drop2, "drop2", "( x y -- )")                          \
  X(15, add, "+", "( a b -- a+b )")                            \
  X(16, sub, "-", "( a b -- a-b )")                            \
  X(17, dup, "dup", "( a -- a a )")                            \
  X(18, dup2, "dup2", "( a b -- a b a b )")                    \
  X(19, swap, "swap", "( a b -- b a )")                        \
  X(20, over, "over", "( a b -- a b a )")                      \
  X(21, rot_down, "rot-down", "( a b c -- c a b )")            \
  X(22, rot_up, "rot-up", "( a b c -- b c a )")                \
  X(23, loop_index, "I", "( -- i )")                           \
  X(24, to_r, ">r", "( x -- ) r: ( -- x )")                    \
  X(25, from_r, "r>", "( -- x ) r: ( x -- )")                  \
  X(26, zero_eq, "=0", "( a -- f )")                           \
  X(27, gt_zero, ">0", "( a -- f )")                           \
  X(28, lt_zero, "<0", "( a -- f )")                           \
  X(29, unsigned_ge, "u>=", "( a b -- f )")                    \
  X(30, compare_fields, "compare-fields", "( a1 a2 n -- r )")  \
  X(31, invert, "invert", "( a -- ~a )")                       \
  X(32, and_, "and", "( a b -- a&b )")                         \
  X(33, or_, "or", "( a b -- a|b )")                           \
  X(34, xor_, "xor", "( a b -- a^b )")                         \
  X(35, bit_mask, "bit", "( n -- m )")                         \
  X(36, clear_bit, "cbit", "( n a -- )")                       \
  X(37, set_bit, "sbit", "( n a -- )")                         \
  X(38, test_bit, "tbit", "( n a -- f )")                      \
  X(39, loop_entry, "$jeex", "( start limit -- )")             \
  X(40, loop_end, "loopex", "( -- )")                          \
  X(41, loop_end_step, "+loopex", "( step -- )")               \
  X(42, move_bytes, "move-bytes", "( src dst n -- )")          \
  X(43, umul, "u*", "( a b -- lo hi )")                        \
  X(44, udiv, "u/mod", "( lo hi d -- q r )")                   \
  X(45, execute, "execute", "( wa -- )")                       \
  X(46, name_code, "name-code-step", "( z y x -- z' y' )")     \
  X(47, dict_search, "dict-search", "( -- a )")                \
  X(48, name_scan, "name-scan", "( c -- r )")                  \
  X(49, negate, "negate", "( a -- -a )")                       \
  X(57, get_ps, "ps@", "( -- p )")                             \
  X(58, set_ps, "ps!", "( p -- )")                             \
  X(59, vector_transform, "vectoring", "( z x y t -- z' x' 0 )") \
  X(60, rotation_transform, "rotation", "( z x y t -- 0 x' y' )") \
  X(61, exchange_triples, "exchange-triples", "( a b c d e f -- d e f a b c )") \
  X(63, add32, "d+", "( a1 a2 b1 b2 -- s1 s2 )")               \
  X(64, sub32, "d-", "( a1 a2 b1 b2 -- d1 d2 )")               \
  X(128, nop, "nop-128", "( -- )")                             \
  X(129, nop, "nop-129", "( -- )")

// Screen, keyboard, feed and the idle hint.
#define CONSOLE_CODES(X)                                       \
  X(51, feed_close, "feed-close", "( -- )")                    \
  X(52, feed_open, "feed-open", "( a n -- f )")                \
  X(56, set_cursor, "set-cursor", "( position -- )")           \
  X(65, idle, "idle", "( -- )")                                \
  X(156, define_macro, "define-macro", "( a n scancode -- )")

#define SERIAL_CODES(X)                                        \
  X(50, crc_step, "crc-step", "( crc byte -- crc' )")                  \
  X(130, port_out_byte, "port-out-byte", "( value ioport -- )")       \
  X(131, port_out_word, "port-out-word", "( value ioport -- )")       \
  X(132, far_read_byte, "far-read-byte", "( segment offset -- byte )")       \
  X(133, far_read_word, "far-read-word", "( segment offset -- word )")       \
  X(134, far_write_byte, "far-write-byte", "( value segment offset -- )")     \
  X(135, far_write_word, "far-write-word", "( value segment offset -- )")     \
  X(136, serial_send, "serial-send", "( byte port -- )")           \
  X(137, serial_receive, "serial-receive", "( port -- byte )")     \
  X(138, serial_rx_count, "serial-rx-count", "( port -- count )")   \
  X(139, serial_tx_count, "serial-tx-count", "( port -- count )")   \
  X(151, serial_receive_block, "serial-receive-block", "( n address port -- count )") \
  X(152, serial_send_block, "serial-send-block", "( n address port -- count )")       \
  X(153, serial_flush_rx, "serial-flush-rx", "( port -- )")   \
  X(154, port_in_byte, "port-in-byte", "( ioport -- byte )")         \
  X(155, port_in_word, "port-in-word", "( ioport -- word )")

#define HOST_CODES(X)                                                        \
  X(53, run_command, "run-command", "( a n -- 1 )")                          \
  X(54, load_file, "load-file", "( start a n -- 1 | start 0 )")              \
  X(55, save_file, "save-file", "( start end a n -- 1 | start end 0 )")      \
  X(140, file_open, "file-open", "( mode a n -- slot )")                     \
  X(141, file_close, "file-close", "( slot -- flag )")                       \
  X(142, file_read, "file-read", "( count addr slot -- total )")             \
  X(143, file_write, "file-write", "( count addr slot -- total )")           \
  X(144, file_seek, "file-seek", "( lo hi method slot -- lo' hi' flag )")    \
  X(145, file_read_byte, "file-read-byte", "( slot -- c )")                  \
  X(146, file_write_byte, "file-write-byte", "( c slot -- flag )")           \
  X(147, file_commit, "file-commit", "( slot -- flag )")                     \
  X(148, file_delete, "file-delete", "( a n -- flag )")                      \
  X(149, file_rename, "file-rename", "( old-a old-n new-a new-n -- flag )")  \
  X(150, file_eof, "file-eof", "( slot -- f )")

struct CodeInfo {
  std::string_view name;    // empty for a free code
  std::string_view effect;
};

// Names and stack effects of all 256 codes, for traces and listings.
const std::array<CodeInfo, 256>& code_infos();
