#include "xcomp/driver.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>
#include <vector>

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
    // The deepest value left is the one whose use is missing: its token is
    // the place to look.
    c.reader.token_pos = c.pushed_at.front();
    fail(c, "Items Left on Stack.");
  } else if (c.here >= image_buffer_size) {
    // The image would end beyond the buffer that holds it.
    fail(c, "End of image #" + hex4(c.here) + " lies outside of Image Buffer.");
  }
  return !c.failed;
}

namespace {

// Sources are read whole; far above any real source, and a bound for
// /dev/zero or an endless pipe given by mistake.
constexpr std::size_t source_limit = std::size_t{16} << 20;

bool read_source(Compiler& c, const std::string& name, std::string& source) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) {
    fail(c, "Cannot open source file " + name + ": " + std::strerror(errno));
    return false;
  }
  std::vector<char> buffer(65536);
  std::size_t n;
  bool too_long = false;
  while (!too_long && (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
    too_long = source.size() + n > source_limit;
    if (!too_long) source.append(buffer.data(), n);
  }
  const bool bad = !too_long && std::ferror(f);
  const int error = errno;
  std::fclose(f);
  if (too_long) {
    fail(c, "Source file " + name + " is longer than 16 MiB, the most that brandle reads.");
    return false;
  }
  if (bad) fail(c, "Cannot read source file " + name + ": " + std::strerror(error));
  return !bad;
}

// An output is written under a new name beside its final one and renamed
// into place only when both outputs are complete, so that any failure
// leaves an earlier .BIN and .LOG as they were.
struct PendingOutput {
  std::string name;
  std::string temp;  // empty once renamed into place
  std::FILE* file = nullptr;
  ~PendingOutput();
};

void abandon(PendingOutput& out) {
  if (out.file) std::fclose(out.file);
  out.file = nullptr;
  if (!out.temp.empty()) std::remove(out.temp.c_str());
  out.temp.clear();
}

// Whatever ends the writing early, the new files do not stay behind.
PendingOutput::~PendingOutput() { abandon(*this); }

bool open_beside(PendingOutput& out, int& error) {
  const std::string::size_type slash = out.name.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : out.name.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? out.name : out.name.substr(slash + 1);
  for (unsigned attempt = 0;; ++attempt) {
    out.temp = dir + "." + file + ".new" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    const int fd = ::open(out.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      out.file = ::fdopen(fd, "wb");
      if (out.file) return true;
      error = errno;
      ::close(fd);
      std::remove(out.temp.c_str());
      out.temp.clear();
      return false;
    }
    if (errno != EEXIST || attempt == 100) {
      error = errno;
      out.temp.clear();
      return false;
    }
  }
}

bool close_output(PendingOutput& out, int& error) {
  const bool flushed = std::fflush(out.file) == 0;
  if (!flushed) error = errno;
  const bool closed = std::fclose(out.file) == 0;
  if (flushed && !closed) error = errno;
  out.file = nullptr;
  return flushed && closed;
}

void write_outputs(Compiler& c, const Text& base) {
  PendingOutput bin, log;
  bin.name = base + ".BIN";
  log.name = base + ".LOG";
  auto give_up = [&](const PendingOutput& which, int error) {
    fail(c, "Cannot write output file " + which.name + ": " + std::strerror(error));
  };
  int error = 0;
  if (!open_beside(bin, error)) return give_up(bin, error);
  if (!open_beside(log, error)) return give_up(log, error);
  const std::string image = image_bytes(c);
  if (std::fwrite(image.data(), 1, image.size(), bin.file) != image.size()) return give_up(bin, errno);
  if (!close_output(bin, error)) return give_up(bin, error);
  ListingSink sink;
  sink.file = log.file;
  if (!write_log(c, sink)) return;
  if (sink.error) return give_up(log, sink.error);
  if (!close_output(log, error)) return give_up(log, error);
  for (PendingOutput* out : {&bin, &log}) {
    if (std::rename(out->temp.c_str(), out->name.c_str()) != 0) return give_up(*out, errno);
    out->temp.clear();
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
  const Text base = base_name_of(name);
  // Every bound above keeps memory small; should the host still run out,
  // the run ends through fail like any other error, never by an abort.
  try {
    std::string source;
    if (base.empty()) {
      fail(*c, "Usage: brandle <filename>");
    } else if (read_source(*c, name, source)) {
      console_line(c->console, "Assembling: " + base + "...");
      reader_start(c->reader, std::move(source));
      if (compile_source(*c)) {
        console_line(c->console, "Writing: " + base + ".BIN ...");
        console_line(c->console, "Writing: " + base + ".LOG ...");
        write_outputs(*c, base);
      }
    }
  } catch (const std::bad_alloc&) {
    reader_start(c->reader, {});
    fail(*c, "Out of memory.");
  }
  if (!c->failed) console_write(c->console, "Assembly Complete... press <Enter> to Finish.");
  return {c->failed ? 1 : 0, c->failure, std::move(c->console.captured), std::move(c->console.captured_err)};
}
