#include "xcomp/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>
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

// The names of the files that are brandle's own while it writes: the new
// outputs beside their final names, and a second name of the earlier
// listing. A signal that ends brandle removes them before it takes its
// course; the names live in fixed storage, as the handler may not allocate.
enum CleanupSlot { cleanup_bin, cleanup_log, cleanup_saved_log, cleanup_slots };
char cleanup_names[cleanup_slots][PATH_MAX];
volatile std::sig_atomic_t cleanup_used[cleanup_slots];
constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGINT};

extern "C" void remove_and_end(int sig) {
  for (int i = 0; i < cleanup_slots; ++i)
    if (cleanup_used[i]) ::unlink(cleanup_names[i]);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Runs `step`, which makes the file `path`, with the ending signals held, so
// that the name is known to the handler as soon as the file exists.
template <typename Step>
bool make_own(int slot, const std::string& path, Step step) {
  sigset_t held, before;
  sigemptyset(&held);
  for (int sig : ending_signals) sigaddset(&held, sig);
  ::sigprocmask(SIG_BLOCK, &held, &before);
  const bool made = path.size() < PATH_MAX && step();
  if (made) {
    path.copy(cleanup_names[slot], path.size());
    cleanup_names[slot][path.size()] = '\0';
    cleanup_used[slot] = 1;
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return made;
}

void forget_own(int slot) { cleanup_used[slot] = 0; }

// An output is written under a new name beside its final one and renamed
// into place only when both outputs are complete, so that any failure
// leaves an earlier .BIN and .LOG as they were.
struct PendingOutput {
  std::string name;
  std::string temp;  // empty once renamed into place
  int slot = 0;
  std::FILE* file = nullptr;
  ~PendingOutput();
};

void abandon(PendingOutput& out) {
  if (out.file) std::fclose(out.file);
  out.file = nullptr;
  if (!out.temp.empty()) std::remove(out.temp.c_str());
  out.temp.clear();
  forget_own(out.slot);
}

// Whatever ends the writing early, the new files do not stay behind.
PendingOutput::~PendingOutput() { abandon(*this); }

// A name beside `name` for a file of brandle's own: .K.BIN.new<pid>-<n>.
std::string beside(const std::string& name, const char* what, unsigned attempt) {
  const std::string::size_type slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  return dir + "." + file + what + std::to_string(::getpid()) + "-" + std::to_string(attempt);
}

bool open_beside(PendingOutput& out, int& error) {
  for (unsigned attempt = 0;; ++attempt) {
    out.temp = beside(out.name, ".new", attempt);
    int fd = -1;
    make_own(out.slot, out.temp, [&] {
      fd = ::open(out.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      return fd >= 0;
    });
    if (fd >= 0) {
      out.file = ::fdopen(fd, "wb");
      if (out.file) return true;
      error = errno;
      ::close(fd);
      abandon(out);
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

// An output's final name must be free or a regular file, which the rename
// replaces; anything else (a directory, say) would make that rename fail
// after the other output had already taken its place.
std::string unusable_target(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return errno == ENOENT ? "" : std::strerror(errno);
  if (S_ISREG(st.st_mode)) return "";
  return S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
}

// A second name of the earlier listing, so that it can come back should the
// image fail to take its place after the new listing has. A hard link where
// the file system has them, else a copy.
struct SavedListing {
  std::string path;  // empty: there was no earlier listing
  ~SavedListing() {
    if (!path.empty()) ::unlink(path.c_str());
    forget_own(cleanup_saved_log);
  }
};

bool save_listing(const std::string& log_name, SavedListing& saved, int& error) {
  if (::access(log_name.c_str(), F_OK) != 0) return true;  // no earlier listing
  for (unsigned attempt = 0; attempt <= 100; ++attempt) {
    const std::string path = beside(log_name, ".old", attempt);
    std::error_code ec;
    const bool made = make_own(cleanup_saved_log, path, [&] {
      if (::link(log_name.c_str(), path.c_str()) == 0) return true;
      if (errno == EEXIST) return false;
      if (std::filesystem::copy_file(log_name, path, ec)) return true;
      if (ec != std::errc::file_exists) ::unlink(path.c_str());  // a copy cut short
      return false;
    });
    if (made) {
      saved.path = path;
      return true;
    }
    if (errno == EEXIST || ec == std::errc::file_exists) continue;
    error = ec ? ec.value() : errno;
    return false;
  }
  error = EEXIST;
  return false;
}

void write_outputs(Compiler& c, const Text& base) {
  PendingOutput bin, log;
  bin.name = base + ".BIN";
  bin.slot = cleanup_bin;
  log.name = base + ".LOG";
  log.slot = cleanup_log;
  auto give_up = [&](const PendingOutput& which, const std::string& why) {
    fail(c, "Cannot write output file " + which.name + ": " + why);
  };
  for (const PendingOutput* out : {&bin, &log})
    if (const std::string why = unusable_target(out->name); !why.empty()) return give_up(*out, why);
  int error = 0;
  if (!open_beside(bin, error)) return give_up(bin, std::strerror(error));
  if (!open_beside(log, error)) return give_up(log, std::strerror(error));
  const std::string image = image_bytes(c);
  if (std::fwrite(image.data(), 1, image.size(), bin.file) != image.size()) return give_up(bin, std::strerror(errno));
  if (!close_output(bin, error)) return give_up(bin, std::strerror(error));
  ListingSink sink;
  sink.file = log.file;
  if (!write_log(c, sink)) return;
  if (sink.error) return give_up(log, std::strerror(sink.error));
  if (!close_output(log, error)) return give_up(log, std::strerror(error));
  // The listing first, then the image; should the image's rename fail, the
  // earlier listing comes back, so the two always belong together.
  SavedListing saved;
  if (!save_listing(log.name, saved, error)) return give_up(log, std::strerror(error));
  if (std::rename(log.temp.c_str(), log.name.c_str()) != 0) return give_up(log, std::strerror(errno));
  log.temp.clear();
  forget_own(log.slot);
  if (std::rename(bin.temp.c_str(), bin.name.c_str()) != 0) {
    const int why = errno;
    if (saved.path.empty()) {
      ::unlink(log.name.c_str());
    } else if (std::rename(saved.path.c_str(), log.name.c_str()) == 0) {
      saved.path.clear();
    }
    return give_up(bin, std::strerror(why));
  }
  bin.temp.clear();
  forget_own(bin.slot);
}

}  // namespace

void remove_outputs_on_signals() {
  for (int sig : ending_signals) std::signal(sig, remove_and_end);
}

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
