/*
 * Turns the compiled buffer into the raw image and a text listing. build_outputs collects the
 * image bytes first, then has write_log produce the hex dump and run write_listing twice, first
 * brief and then detailed. Listing lines go through listing_put, which keeps the size count and
 * decides when to cut. The loops watch c.failed, so a failed read ends them early, and
 * write_listing also stops once sink.cut is set.
 */
#include "xcomp/listing.h"

#include <cerrno>

#include "common/codes.h"

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

std::uint16_t plus(std::uint16_t a, int n) { return static_cast<std::uint16_t>(a + n); }

// "#" and the digits: the form of every number in the listing.
Text item2(std::uint8_t b) { return Text("#").append(hex2(b)); }
Text item4(std::uint16_t w) { return Text("#").append(hex4(w)); }

// A listing line: the address, two blanks and what stands there.
Text at_line(std::uint16_t a, std::string_view what) {
  return item4(a).append("  ").append(what);
}


}  // namespace

Text hex2(std::uint8_t b) { return {hex_digits[b >> 4], hex_digits[b & 15]}; }

// High digits come first whatever the byte order in the buffer: 0x12AB gives "12AB".
Text hex4(std::uint16_t w) {
  return hex2(static_cast<std::uint8_t>(w >> 8)) + hex2(static_cast<std::uint8_t>(w));
}

// A value that names no word is shown as a plain number. A word at #0300 with a one-byte operand
// gives lines for #0300 and #0302 and returns #0303. Lines are appended, so the caller clears the
// vector.
std::uint16_t list_cell(Compiler& c, std::uint16_t a, std::vector<Text>& lines) {
  const std::uint16_t v = buf_read_word(c, a);
  const Text n = name_of_cfa(c, v);
  if (n.empty()) {
    lines.push_back(at_line(a, item4(v)));
    return plus(a, 2);
  }
  lines.push_back(at_line(a, n));
  // The words with inline operands are found by name in the code list.
  switch (operand_bytes(code_operand(n))) {
    case 1: lines.push_back(at_line(plus(a, 2), item2(buf_read_byte(c, plus(a, 2))))); return plus(a, 3);
    case 2: lines.push_back(at_line(plus(a, 2), item4(buf_read_word(c, plus(a, 2))))); return plus(a, 4);
    default: return plus(a, 2);
  }
}

void listing_put(ListingSink& sink, std::string_view line) {
  if (sink.cut) return;
  std::string_view what = line;
  // The 2 counts the CR LF. With a limit of 10, a line of 8 characters still fits; the next one,
  // even if empty, brings the cut.
  if (sink.size + line.size() + 2 > sink.limit) {
    sink.cut = true;
    what = listing_cut_line;
  } else {
    sink.size += line.size() + 2;
  }
  if (!sink.file) {
    sink.text.append(what).append("\r\n");
    return;
  }
  if (sink.error) return;
  // EIO steps in when errno is 0, so a failed write always leaves a nonzero error.
  if (std::fwrite(what.data(), 1, what.size(), sink.file) != what.size() ||
      std::fwrite("\r\n", 1, 2, sink.file) != 2)
    sink.error = errno ? errno : EIO;
}

void write_listing(Compiler& c, bool detail, ListingSink& sink) {
  const std::vector<DictEntry>& entries = c.dictionary.entries;
  const std::uint16_t colon = ccode(c, 0);
  std::vector<Text> lines;
  for (std::size_t i = 0; i < entries.size() && !c.failed && !sink.cut; ++i) {
    const std::uint16_t h = entries[i].header;
    // The last byte of a definition is the one before the next header, or before here for the
    // newest. With headers at #200 and #210 the code word is at #206 and the body runs from #208
    // to #20F.
    const std::uint16_t last = plus(i + 1 < entries.size() ? entries[i + 1].header : c.here, -1);
    if (detail) listing_put(sink, "");
    const std::uint16_t p = plus(h, 6);
    const std::uint16_t w = buf_read_word(c, p);
    listing_put(sink, at_line(p, item4(w)).append("  [").append(entries[i].name).append("]"));
    if (!detail) continue;
    // Reads stop at the end of the buffer, so the address cannot wrap round.
    for (std::uint16_t a = plus(p, 2); a <= last && !c.failed && !sink.cut;) {
      // Only colon definitions hold cells that can be named; other bodies are listed byte by byte.
      if (w == colon) {
        lines.clear();
        a = list_cell(c, a, lines);
        for (const Text& line : lines) listing_put(sink, line);
      } else {
        listing_put(sink, at_line(a, item2(buf_read_byte(c, a))));
        a = plus(a, 1);
      }
    }
  }
}

std::string image_bytes(Compiler& c) {
  std::string bin;
  // The byte at here is included. The counter is wider than 16 bits because with here at #FFFF a
  // 16-bit one would wrap to 0 and never end.
  for (std::uint32_t a = 0; a <= c.here && !c.failed; ++a)
    bin += static_cast<char>(buf_read_byte(c, static_cast<std::uint16_t>(a)));
  return bin;
}

bool write_log(Compiler& c, ListingSink& sink) {
  listing_put(sink, "");
  Text dump;
  for (std::uint32_t a = 0; a <= c.here && !c.failed; ++a) {
    if (a % 16 == 0) dump = item4(static_cast<std::uint16_t>(a)).append(": ");
    dump.append(item2(buf_read_byte(c, static_cast<std::uint16_t>(a)))).append(" ");
    // The second test puts out a short last row: here = #12 gives a row of 16 bytes and one of 3.
    if (a % 16 == 15 || a == c.here) listing_put(sink, dump);
  }
  write_listing(c, false, sink);
  listing_put(sink, "");
  write_listing(c, true, sink);
  return !c.failed;
}

bool build_outputs(Compiler& c, Outputs& out) {
  out = Outputs{};
  out.bin = image_bytes(c);
  ListingSink sink;
  const bool ok = write_log(c, sink);
  out.log = std::move(sink.text);
  return ok && !c.failed;
}
