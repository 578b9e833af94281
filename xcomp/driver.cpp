#include "xcomp/driver.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "xcomp/listing.h"

std::string base_name_of(std::string_view file_name) {
  const std::size_t dir_end = file_name.rfind('/') + 1;  // 0 without a directory
  const std::string_view file = file_name.substr(dir_end);
  const std::string_view stem = file.substr(0, file.find('.'));
  if (stem.empty()) return {};
  // Never cut to a text's 255 characters: a shorter path names another file.
  return std::string(file_name.substr(0, dir_end + stem.size()));
}

bool compile_source(Compiler& c) {
  Text token;
  while (!c.failed && chars_left(c.reader)) {
    if (!read_token(c.reader, c.console, ' ', token)) continue;
    if (try_macro(c, token, false) || try_keyword(c, token, false) ||
        try_number(c, token, false) || try_word(c, token, false))
      continue;
    const Text t = trim(token);
    if (!t.empty()) fail(c, "Unknown definition [" + t + "]");
  }
  if (c.failed) return false;
  c.reader.token_pos = no_position;  // the end checks belong to no line
  if (!c.stack.empty()) {
    fail(c, "Items Left on Stack.");
  } else if (c.here >= image_buffer_size) {
    // The image would end beyond the buffer that holds it.
    fail(c, "End of image #" + hex4(c.here) + " lies outside of Image Buffer.");
  }
  return !c.failed;
}

namespace {

bool read_source(Compiler& c, const std::string& name, std::string& source) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) {
    fail(c, "Cannot open source file " + name + ": " + std::strerror(errno));
    return false;
  }
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) source.append(buffer, n);
  const bool bad = std::ferror(f);
  const int error = errno;
  std::fclose(f);
  if (bad) fail(c, "Cannot read source file " + name + ": " + std::strerror(error));
  return !bad;
}

// Writes the file under a name beside the final one, so that an earlier good
// file stays in place until the new one is complete.
bool write_beside(const std::string& temp, const std::string& data, int& error) {
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    error = errno;
    return false;
  }
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = std::fflush(f) == 0 && ok;
  if (!ok) error = errno;
  if (std::fclose(f) != 0 && ok) {
    error = errno;
    ok = false;
  }
  if (!ok) std::remove(temp.c_str());
  return ok;
}

void write_outputs(Compiler& c, const std::string& base, const Outputs& out) {
  const std::string names[2] = {base + ".BIN", base + ".LOG"};
  const std::string* data[2] = {&out.bin, &out.log};
  std::string temps[2];
  int error = 0;
  for (int i = 0; i < 2; ++i) {
    temps[i] = names[i] + ".tmp";
    if (!write_beside(temps[i], *data[i], error)) {
      if (i == 1) std::remove(temps[0].c_str());
      fail(c, "Cannot write output file " + names[i] + ": " + std::strerror(error));
      return;
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (std::rename(temps[i].c_str(), names[i].c_str()) != 0) {
      error = errno;
      for (int j = i; j < 2; ++j) std::remove(temps[j].c_str());
      fail(c, "Cannot write output file " + names[i] + ": " + std::strerror(error));
      return;
    }
  }
}

}  // namespace

RunResult run_brandle(std::string_view file_name, std::FILE* out, std::FILE* err) {
  auto c = std::make_unique<Compiler>();
  c->console.out = out;
  c->console.err = err;
  c->source_name = std::string(file_name);
  console_line(c->console, brandle_banner);
  console_line(c->console, "Compiles IPS-X source into kernel images for the quillon machine.");
  console_line(c->console, "");
  const std::string name(file_name);
  const std::string base = base_name_of(name);
  std::string source;
  if (base.empty()) {
    fail(*c, "Usage: brandle <filename>");
  } else if (read_source(*c, name, source)) {
    console_line(c->console, "Assembling: " + base + "...");
    reader_start(c->reader, std::move(source));
    if (compile_source(*c)) {
      console_line(c->console, "Writing: " + base + ".BIN ...");
      console_line(c->console, "Writing: " + base + ".LOG ...");
      Outputs outputs;
      if (build_outputs(*c, outputs)) write_outputs(*c, base, outputs);
    }
  }
  if (!c->failed) console_write(c->console, "Assembly Complete... press <Enter> to Finish.");
  return {c->failed ? 1 : 0, c->failure, std::move(c->console.captured), std::move(c->console.captured_err)};
}
