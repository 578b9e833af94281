// The serial link between the remote kernel and its operator end, written
// down independently of the kernels: command blocks out, telemetry frames in.
// The end-to-end tests check both kernels against this, so the two cannot
// agree on a wrong format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace remote_link {

using Bytes = std::vector<std::uint8_t>;

constexpr std::array<std::uint8_t, 4> sync_bytes = {0x39, 0x15, 0xED, 0x30};
constexpr std::size_t block_text = 510;     // text bytes of a command block
constexpr std::size_t block_size = 516;     // sync, text, CRC
constexpr std::size_t frame_data = 512;     // data bytes of a telemetry frame
constexpr std::size_t frame_size = 518;     // sync, data, CRC
constexpr std::size_t row_width = 64;
constexpr std::size_t output_rows = 7;

// CRC-CCITT: polynomial 0x1021, most significant bit first, no reflection,
// no final inversion.
inline std::uint16_t crc_ccitt(const std::uint8_t* p, std::size_t n, std::uint16_t crc = 0xFFFF) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint16_t x = static_cast<std::uint16_t>(p[i] << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = ((x ^ crc) & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
      x = static_cast<std::uint16_t>(x << 1);
    }
  }
  return crc;
}

// The sync_bytes, the text padded with blanks, the CRC of the 510 text bytes high
// byte first. A text longer than a block is cut.
inline Bytes command_block(std::string_view text) {
  Bytes b(sync_bytes.begin(), sync_bytes.end());
  for (std::size_t i = 0; i < block_text; ++i) b.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0x20);
  const std::uint16_t crc = crc_ccitt(b.data() + 4, block_text);
  b.push_back(static_cast<std::uint8_t>(crc >> 8));
  b.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  return b;
}

// A frame's 512 data bytes, decoded. Cells are little-endian.
struct Frame {
  Bytes data;
  std::uint16_t counter = 0, accepted = 0, refused = 0;
  std::uint8_t hundredths = 0, seconds = 0, minutes = 0, hours = 0;
  std::uint16_t days = 0;
  std::uint16_t errors = 0;        // blocks and typed lines that stopped at an error
  std::uint16_t error_block = 0;   // the accepted count that numbered the last one's block; 0: typed
  std::uint16_t error_offset = 0;  // where its name starts in the block's text; 0xFFFF: not there
  std::string error_message;       // blanks at the end removed
  std::uint16_t depth = 0;
  std::array<std::int16_t, 7> cells{};  // top first
  std::array<std::string, output_rows> rows;  // blanks at the end removed
  bool shows(std::string_view text) const {
    for (const std::string& r : rows)
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
};

inline std::uint16_t cell_at(const Bytes& d, std::size_t i) {
  return static_cast<std::uint16_t>(d[i] | (d[i + 1] << 8));
}

inline Frame decode_frame(const Bytes& data) {
  Frame f;
  f.data = data;
  f.counter = cell_at(data, 0);
  f.accepted = cell_at(data, 2);
  f.refused = cell_at(data, 4);
  f.hundredths = data[6];
  f.seconds = data[7];
  f.minutes = data[8];
  f.hours = data[9];
  f.days = cell_at(data, 10);
  f.errors = cell_at(data, 12);
  f.error_block = cell_at(data, 14);
  f.error_offset = cell_at(data, 32);
  f.error_message.assign(data.begin() + 34, data.begin() + 64);
  f.error_message.erase(f.error_message.find_last_not_of(' ') + 1);
  f.depth = cell_at(data, 16);
  for (std::size_t k = 0; k < 7; ++k) f.cells[k] = static_cast<std::int16_t>(cell_at(data, 18 + 2 * k));
  for (std::size_t r = 0; r < output_rows; ++r) {
    std::string row(data.begin() + static_cast<std::ptrdiff_t>(64 + 64 * r),
                    data.begin() + static_cast<std::ptrdiff_t>(128 + 64 * r));
    row.erase(row.find_last_not_of(' ') + 1);
    f.rows[r] = row;
  }
  return f;
}

// Finds frames in a byte stream: the sync_bytes byte by byte (a stream joined in
// the middle of a frame, or noise, is passed over), then 512 data bytes and
// the CRC. Also counts the bytes between two frames, to check the fill.
struct FrameReader {
  struct Result {
    bool crc_good = false;
    Frame frame;
    std::size_t bytes_before = 0;  // bytes since the end of the previous frame
    Bytes before;                  // the last of them (up to 64)
  };

  std::size_t matched = 0;
  Bytes body;
  std::size_t gap = 0;
  Bytes gap_tail;

  std::optional<Result> feed(std::uint8_t b) {
    if (matched < sync_bytes.size()) {
      if (b == sync_bytes[matched]) {
        ++matched;
        return std::nullopt;
      }
      // A partial sync_bytes was none: its bytes belong to the gap.
      for (std::size_t i = 0; i < matched; ++i) note(sync_bytes[i]);
      matched = b == sync_bytes[0] ? 1 : 0;
      if (!matched) note(b);
      return std::nullopt;
    }
    body.push_back(b);
    if (body.size() < frame_size - sync_bytes.size()) return std::nullopt;
    Result r;
    Bytes data(body.begin(), body.begin() + frame_data);
    const std::uint16_t crc = static_cast<std::uint16_t>(body[frame_data] << 8 | body[frame_data + 1]);
    r.crc_good = crc == crc_ccitt(data.data(), data.size());
    r.frame = decode_frame(data);
    r.bytes_before = gap;
    r.before = gap_tail;
    body.clear();
    matched = 0;
    gap = 0;
    gap_tail.clear();
    return r;
  }

 private:
  void note(std::uint8_t b) {
    ++gap;
    gap_tail.push_back(b);
    if (gap_tail.size() > 64) gap_tail.erase(gap_tail.begin());
  }
};

// Finds command blocks in the stream that the operator end sends.
struct BlockReader {
  struct Block {
    bool crc_good = false;
    std::string text;  // blanks at the end removed
  };
  std::size_t matched = 0;
  Bytes body;

  std::optional<Block> feed(std::uint8_t b) {
    if (matched < sync_bytes.size()) {
      matched = b == sync_bytes[matched] ? matched + 1 : (b == sync_bytes[0] ? 1 : 0);
      return std::nullopt;
    }
    body.push_back(b);
    if (body.size() < block_size - sync_bytes.size()) return std::nullopt;
    Block k;
    const std::uint16_t crc = static_cast<std::uint16_t>(body[block_text] << 8 | body[block_text + 1]);
    k.crc_good = crc == crc_ccitt(body.data(), block_text);
    k.text.assign(body.begin(), body.begin() + block_text);
    k.text.erase(k.text.find_last_not_of(' ') + 1);
    body.clear();
    matched = 0;
    return k;
  }
};

}  // namespace remote_link
