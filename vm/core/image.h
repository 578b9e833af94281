// The Image: the 65536 bytes of the IPS machine, with its two stacks and the
// fixed addresses that the host and the kernel share.
//
// Every byte read and every byte written first calls the access hook (the tick
// timer counts or polls there); every byte written below 0x0400 is handed to
// the screen hook so the window follows SCREEN. Word reads and the four stack
// operations touch the bytes directly and call no hook: keeping that division
// keeps the tick rate of the counting timer mode.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/text.h"

using Addr = std::uint16_t;
using Cell = std::uint16_t;

// System variables: the fixed image addresses.
constexpr Addr SCREEN = 0x0000;           // 1024 bytes, 16 rows of 64
constexpr Addr INPUT_AREA = 0x0200;       // lower half of SCREEN, rows 8-15
constexpr Addr BOOT_ADDR = 0x0400;        // first cell of threaded code
constexpr Addr CLK_CS = 0x0418;           // hundredths, even 0-98
constexpr Addr CLK_SEC = 0x0419;
constexpr Addr CLK_MIN = 0x041A;
constexpr Addr CLK_HOUR = 0x041B;
constexpr Addr CLK_DAYS = 0x041C;         // word; day 0 = 1 January 1978
constexpr Addr STOPWATCH_0 = 0x041E;      // hundredths, seconds, minutes word
constexpr Addr STOPWATCH_1 = 0x0422;
constexpr Addr STOPWATCH_2 = 0x0426;
constexpr Addr STOPWATCH_3 = 0x042A;
constexpr Addr INPUT_READY = 0x042E;      // byte; also the transmitters' control byte
constexpr Addr INPUT_END = 0x042F;        // word
constexpr Addr SCAN_PTR = 0x0431;         // word
constexpr Addr INPUT_EXHAUSTED = 0x0435;  // word
constexpr Addr DICT_LATEST = 0x0437;      // word, relative to DICT_BASE
constexpr Addr FEED_REQUEST = 0x043B;     // byte
constexpr Addr DICT_BASE = 0x043C;        // word
constexpr Addr P3_RX_DONE = 0x043D;       // byte (the high byte of DICT_BASE)
constexpr Addr NAME_CODE_PTR = 0x043E;    // word
constexpr Addr P3_RX_ARM = 0x0480;        // byte
constexpr Addr RS_EMPTY = 0x04F0;
constexpr Addr P3_TX_AREA = 0x04FB;       // fill byte, then the 518-byte frame
constexpr Addr BLK_RX_ARM = 0x0500;       // byte
constexpr Addr BLK_RX_DONE = 0x0501;      // byte
constexpr Addr BLK_RX_ADDR = 0x0502;      // word
constexpr Addr BLK_TX_AREA = 0x0500;      // 514 bytes
constexpr Addr PS_EMPTY = 0xFFF8;

constexpr Addr screen_size = 0x0400;

// A cell is two bytes, low byte first, moved as one host word (the host is
// little-endian, like the IPS machine). The Image's bytes are a window whose
// byte 0x10000 is byte 0x0000 again (host_pages_window), so the cell at 0xFFFF
// needs no test of its own either. WebAssembly cannot map a page twice: in
// the browser the window is the block alone, and the cell at 0xFFFF takes
// its high byte from 0x0000 by a test.
static_assert(std::endian::native == std::endian::little, "cells are moved as host words");

#if defined(__EMSCRIPTEN__)
constexpr bool image_window_wraps = false;
#else
constexpr bool image_window_wraps = true;
#endif

inline Cell cell_load(const std::uint8_t* mem, Addr a) {
  if constexpr (!image_window_wraps) {
    if (a == 0xFFFF) [[unlikely]]
      return static_cast<Cell>(mem[0xFFFF] | mem[0] << 8);
  }
  Cell w;
  std::memcpy(&w, mem + a, 2);
  return w;
}

inline void cell_store(std::uint8_t* mem, Addr a, Cell w) {
  if constexpr (!image_window_wraps) {
    if (a == 0xFFFF) [[unlikely]] {
      mem[0xFFFF] = static_cast<std::uint8_t>(w);
      mem[0] = static_cast<std::uint8_t>(w >> 8);
      return;
    }
  }
  std::memcpy(mem + a, &w, 2);
}

// The hooks are set once before the interpreter starts; until then these do nothing.
inline void image_no_access(void*) {}
inline void image_no_screen(void*, Addr, std::uint8_t) {}

struct Image {
  std::uint8_t* bytes = nullptr;  // 65536 bytes and byte 0 once more; null until the Image is set up
  Addr ps = PS_EMPTY;             // top cell of the parameter stack
  Addr rs = RS_EMPTY;             // top cell of the return stack
  void (*access_hook)(void* ctx) = image_no_access;
  void* access_ctx = nullptr;
  void (*screen_write_hook)(void* ctx, Addr a, std::uint8_t b) = image_no_screen;
  void* screen_ctx = nullptr;
  // Bytes written below this address go to the screen hook: SCREEN's, or,
  // while the monitor watches a cell, every byte, for its hook to look at
  // (vm/host/monitor.h); the interpreter loop's own hooks keep to SCREEN.
  std::uint32_t shown_below = screen_size;
};

inline std::uint8_t image_read_byte(Image& im, Addr a) {
  im.access_hook(im.access_ctx);
  return im.bytes[a];
}

inline Cell image_read_word(const Image& im, Addr a) { return cell_load(im.bytes, a); }

inline void image_write_byte(Image& im, Addr a, std::uint8_t b) {
  im.access_hook(im.access_ctx);
  im.bytes[a] = b;
  if (a < im.shown_below) im.screen_write_hook(im.screen_ctx, a, b);
}

inline void image_write_word(Image& im, Addr a, Cell w) {
  image_write_byte(im, a, static_cast<std::uint8_t>(w));
  image_write_byte(im, static_cast<Addr>(a + 1), static_cast<std::uint8_t>(w >> 8));
}

// Stack cells are stored without hooks (and so are not shown when they lie in SCREEN).
inline void image_store_word(Image& im, Addr a, Cell w) { cell_store(im.bytes, a, w); }

// Both stacks grow downward; sp addresses the top cell.
inline void stack_push(std::uint8_t* mem, Addr& sp, Cell w) {
  sp = static_cast<Addr>(sp - 2);
  cell_store(mem, sp, w);
}
inline Cell stack_pop(const std::uint8_t* mem, Addr& sp) {
  Cell w = cell_load(mem, sp);
  sp = static_cast<Addr>(sp + 2);
  return w;
}

inline void ps_push(Image& im, Cell w) { stack_push(im.bytes, im.ps, w); }
inline Cell ps_pop(Image& im) { return stack_pop(im.bytes, im.ps); }
inline void rs_push(Image& im, Cell w) { stack_push(im.bytes, im.rs, w); }
inline Cell rs_pop(Image& im) { return stack_pop(im.bytes, im.rs); }

// Takes a text argument ( a n -- ): n bytes from a upward, the first 255 kept.
// Every byte is read through image_read_byte, the dropped ones too.
Text pop_text(Image& im);
