#include "xcomp/listing.h"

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

Text hex4(std::uint16_t w) {
  return hex2(static_cast<std::uint8_t>(w >> 8)) + hex2(static_cast<std::uint8_t>(w));
}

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

void write_listing(Compiler& c, bool detail, std::vector<Text>& lines) {
  const std::vector<DictEntry>& entries = c.dictionary.entries;
  const std::uint16_t colon = ccode(c, 0);
  for (std::size_t i = 0; i < entries.size() && !c.failed; ++i) {
    const std::uint16_t h = entries[i].header;
    const std::uint16_t last = plus(i + 1 < entries.size() ? entries[i + 1].header : c.here, -1);
    if (detail) lines.emplace_back();
    const std::uint16_t p = plus(h, 6);
    const std::uint16_t w = buf_read_word(c, p);
    lines.push_back(at_line(p, item4(w)).append("  [").append(entries[i].name).append("]"));
    if (!detail) continue;
    // Reads stop at the end of the buffer, so the address cannot wrap round.
    for (std::uint16_t a = plus(p, 2); a <= last && !c.failed;) {
      if (w == colon) {
        a = list_cell(c, a, lines);
      } else {
        lines.push_back(at_line(a, item2(buf_read_byte(c, a))));
        a = plus(a, 1);
      }
    }
  }
}

bool build_outputs(Compiler& c, Outputs& out) {
  out = Outputs{};
  std::string& log = out.log;
  for (std::uint32_t a = 0; a <= c.here && !c.failed; ++a) {
    const std::uint8_t b = buf_read_byte(c, static_cast<std::uint16_t>(a));
    out.bin += static_cast<char>(b);
    if (a % 16 == 0) log.append("\r\n").append(item4(static_cast<std::uint16_t>(a))).append(": ");
    log.append(item2(b)).append(" ");
  }
  log += "\r\n";
  std::vector<Text> lines;
  write_listing(c, false, lines);
  lines.emplace_back();
  write_listing(c, true, lines);
  for (const Text& line : lines) log.append(line).append("\r\n");
  return !c.failed;
}
