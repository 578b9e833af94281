// In-process runs of the compiler over a source text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "xcomp/compiler.h"
#include "xcomp/driver.h"
#include "xcomp/listing.h"

// A $CCODES field at image address 0 with colon, variable and constant code
// words 0x0001, 0x0003 and 0x0002, followed by the two literal words (code
// fields 0x0018 and 0x0020); here is 0x0022 after it.
inline const std::string ccodes_prelude =
    "10 FELD $CCODES 1 8 ! 3 10 ! 2 12 ! 5 RCODE 2bliteral 6 RCODE 1bliteral "
    "' 2bliteral 14 ! ' 1bliteral 16 ! ";

struct Compiled {
  std::unique_ptr<Compiler> c = std::make_unique<Compiler>();
  bool ok = false;

  std::vector<std::uint16_t> stack() const { return c->stack; }
  std::vector<std::uint8_t> bytes(std::uint16_t a, std::size_t n) const {
    return {c->image_buffer.begin() + a, c->image_buffer.begin() + a + static_cast<long>(n)};
  }
};

inline Compiled compile_text(const std::string& source) {
  Compiled r;
  reader_start(r.c->reader, source);
  r.ok = compile_source(*r.c);
  return r;
}

// The .LOG lines (without CR LF) of a compiled source.
inline std::vector<std::string> log_lines(Compiled& r) {
  Outputs out;
  build_outputs(*r.c, out);
  std::vector<std::string> lines;
  std::size_t start = 0, end;
  while ((end = out.log.find("\r\n", start)) != std::string::npos) {
    lines.push_back(out.log.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}
