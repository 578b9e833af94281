// The IPS screen in the Image that quillon dumps (--dump-image): 16 rows of
// 64 characters from address 0, bit 7 of a byte showing as inverse video.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace support {

// The IPS screen row by row, characters with bit 7 cleared; rows past the
// end of a short dump are blank.
struct Screen {
  std::string bytes;  // the SCREEN bytes as they are, from address 0 (the whole Image will do)

  std::string row(int r) const {
    std::string s;
    for (std::size_t a = 64 * static_cast<std::size_t>(r), end = a + 64; a < end; ++a)
      s += a < bytes.size() ? static_cast<char>(bytes[a] & 0x7F) : ' ';
    return s;
  }
  std::string trimmed_row(int r) const {
    std::string s = row(r);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  // The output rows 0-5, trimmed, without the empty ones.
  std::vector<std::string> output() const {
    std::vector<std::string> rows;
    for (int r = 0; r < 6; ++r)
      if (!trimmed_row(r).empty()) rows.push_back(trimmed_row(r));
    return rows;
  }
  // The output rows 0-5 as one text: a long line runs on into the next row.
  std::string output_text() const {
    std::string s;
    for (int r = 0; r < 6; ++r) s += row(r);
    return s;
  }
  // The stack display of row 7: "depth:" and the cells, top last.
  std::vector<std::string> stack() const {
    std::istringstream in(row(7));
    std::vector<std::string> cells;
    for (std::string w; in >> w;) cells.push_back(w);
    return cells;
  }
  bool inverse(int address) const { return (bytes[address] & 0x80) != 0; }
};

}  // namespace support
