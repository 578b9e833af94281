// The BIOS keyboard buffer: the ring of keystrokes that INT 16h reads.
//
// On the PC the keyboard interrupt puts each keystroke into a ring of 16
// words at 0040:001E; one slot always stays free, so 15 keystrokes wait at
// most, and a key typed into a full ring is lost (the BIOS beeps).
//
//   word of a keystroke   bits 0-7  character code (0x00 or 0xE0 for an
//                                   extended key)
//                         bits 8-15 scan code
//
//   INT 16h function 11h  key_buffer_peek: is a keystroke waiting? (not taken)
//   INT 16h function 10h  key_buffer_take: takes the oldest keystroke
//
// Not emulated: the shift-state bytes, the buffer's place in the BIOS data
// area, the wait of function 10h on an empty buffer (callers peek first).
#pragma once

#include <array>
#include <cstdint>

struct PcKey {
  std::uint8_t ch = 0;    // character code; 0x00 or 0xE0 for an extended key
  std::uint8_t scan = 0;  // scan code
  bool operator==(const PcKey&) const = default;
};

constexpr int key_buffer_slots = 16;

struct KeyBuffer {
  std::array<PcKey, key_buffer_slots> slots{};
  std::uint8_t head = 0;  // oldest keystroke
  std::uint8_t tail = 0;  // next free slot
};

inline void key_buffer_reset(KeyBuffer& b) { b.head = b.tail = 0; }

inline int key_buffer_count(const KeyBuffer& b) { return (b.tail - b.head + key_buffer_slots) % key_buffer_slots; }

inline int key_buffer_room(const KeyBuffer& b) { return key_buffer_slots - 1 - key_buffer_count(b); }

// Puts a keystroke behind the others; false (and nothing stored) when full.
inline bool key_buffer_push(KeyBuffer& b, PcKey k) {
  std::uint8_t next = static_cast<std::uint8_t>((b.tail + 1) % key_buffer_slots);
  if (next == b.head) return false;
  b.slots[b.tail] = k;
  b.tail = next;
  return true;
}

inline bool key_buffer_peek(const KeyBuffer& b, PcKey& k) {
  if (b.head == b.tail) return false;
  k = b.slots[b.head];
  return true;
}

inline bool key_buffer_take(KeyBuffer& b, PcKey& k) {
  if (!key_buffer_peek(b, k)) return false;
  b.head = static_cast<std::uint8_t>((b.head + 1) % key_buffer_slots);
  return true;
}
