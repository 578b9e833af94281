#include "vm/host/kernel_file.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "vm/host/host.h"
#include "vm/machine.h"
#include "vm/backends/dos_file.h"
#include "vm/backends/dos_names.h"
#include "vm/backends/host_io.h"

namespace {

constexpr std::uint64_t image_size = 0x10000;

// The remote kernel needs a serial port with block formats that the desktop
// kernel's port must never have, so it lives in a run directory of its own;
// /REMOTE in a directory set up for the desktop is pointed there.
std::string no_kernel_text(const Settings& s) {
  if (s.kernel_choice != 1) return "QUILLON.CFG names no kernel file for the chosen kernel";
  std::string text = "QUILLON.CFG names no REMOTE-KERNAL-BIN for /REMOTE";
  DosHandle h = no_dos_handle;
  if (dos_open_read("REMOTE\\QUILLON.CFG", h) == 0) {
    dos_close(h);
    return text + "; the remote kernel runs in the directory remote here, whose QUILLON.CFG sets up its"
                  " serial port: cd remote && quillon --com1 DEV (remote.md in the documents tells how)";
  }
  return text + "; the remote kernel needs a run directory of its own: \"quillon --setup DIR\" makes DIR/remote,"
                " where it starts with quillon --com1 DEV";
}

std::string config_missing_note() {
  std::error_code ec;
  const std::string here = std::filesystem::current_path(ec).string();
  return "QUILLON.CFG could not be opened in " + (ec ? std::string("the current directory") : here) +
         ", so no kernel is configured: \"quillon --setup DIR\" makes DIR a working directory, and"
         " \"quillon --kernel FILE\" runs the kernel image FILE without one";
}

// The name of the kernel file in messages: as the user wrote it.
std::string kernel_name(const Machine& m) {
  if (!m.host->options.kernel_file.empty()) return m.host->options.kernel_file;
  const Settings& s = m.settings;
  return s.kernel_path_as_written.empty() ? s.kernel_path : s.kernel_path_as_written;
}

DosHandle open_kernel(Machine& m) {
  const Settings& s = m.settings;
  DosHandle h = no_dos_handle;
  const std::string& file = m.host->options.kernel_file;
  if (!file.empty()) {
    if (int err = dos_open_host_read(file, h))
      runtime_error(m, err, "cannot open the kernel file " + file + ": " + host_open_failure_reason(file));
    return h;
  }
  if (s.config_missing) runtime_error(m, 103, config_missing_note());
  if (s.kernel_path.empty()) runtime_error(m, 2, no_kernel_text(s));
  if (int err = dos_open_read(s.kernel_path, h))
    runtime_error(m, err, "cannot open the kernel file " + kernel_name(m) + ": " + dos_open_failure_reason(s.kernel_path));
  return h;
}

void load_kernel(Machine& m) {
  DosHandle h = open_kernel(m);
  std::uint8_t buf[4096];
  std::uint8_t head[4096];  // the first bytes, for the look at what the file is
  std::size_t head_size = 0;
  Addr counter = 0;
  for (;;) {
    std::uint32_t got = 0;
    if (dos_read(h, buf, sizeof buf, got) != 0) {
      dos_close(h);
      runtime_error(m, 100, "read error in the kernel file " + kernel_name(m));
    }
    if (got == 0) break;
    for (std::uint32_t i = 0; i < got; ++i) {
      if (head_size < sizeof head) head[head_size++] = buf[i];
      image_write_byte(m.image, counter++, buf[i]);
    }
  }
  dos_close(h);
  if (!m.host->kernel_source_told && looks_like_source(head, head_size)) host_warning(m, source_kernel_warning(kernel_name(m)));
}

}  // namespace

bool looks_like_source(const std::uint8_t* bytes, std::size_t n) {
  bool line_end = false;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = bytes[i];
    if (b == '\n' || b == '\r') line_end = true;
    else if (b != '\t' && b != '\f' && b != 0x1A && (b < 0x20 || b == 0x7F)) return false;
  }
  return line_end;
}

std::string source_kernel_warning(const std::string& name) {
  return name + " looks like IPS-X source, not a kernel image: compile it with brandle first"
                " (brandle FILE.IPS writes FILE.BIN beside it)";
}

void load_kernel_and_bind(Machine& m, void (*bind)(CodeTable&)) {
  load_kernel(m);
  fill_code_table(m.interp.code_table, bind);
  m.interp.ip = BOOT_ADDR;
  m.feed.feed_open = false;
  m.keyboard.cursor_pos = INPUT_AREA;
  reset_input_start(m.keyboard, m.host->options.input_start);
  if (m.settings.set_clock) set_clock_from_dos(m);
  m.interp.stop_requested = false;
  m.keyboard.insert_mode = 1;
}

// The load stays as it is, but a kernel file that cannot be what the user
// meant gets a word. Only a regular file's size is known before the load.
void warn_of_kernel_file(Machine& m) {
  const Settings& s = m.settings;
  std::optional<std::string> path;
  if (!m.host->options.kernel_file.empty()) {
    path = m.host->options.kernel_file;
  } else {
    if (s.config_missing || s.kernel_path.empty()) return;
    path = dos_resolve_existing(s.kernel_path);
  }
  if (!path) return;
  const std::string name = kernel_name(m);
  const std::optional<std::uint64_t> known = host_regular_file_size(*path);
  if (!known) return;
  const std::uint64_t size = *known;
  if (size == 0)
    host_warning(m, "warning: the kernel file " + name +
                        " is empty (0 bytes): the Image stays all zeros, which runs no-operations that touch no "
                        "byte, so no tick ever comes and only Ctrl-C or a signal ends quillon");
  else if (size > image_size)
    host_warning(m, "warning: the kernel file " + name + " is " + std::to_string(size) +
                        " bytes, longer than the 65536 of the Image: the bytes after the first 65536 are loaded "
                        "again from address 0, over the first ones");
  // Said here, before the window covers standard error, not at the load.
  std::ifstream in(*path, std::ios::binary);
  std::uint8_t head[4096];
  in.read(reinterpret_cast<char*>(head), sizeof head);
  if (looks_like_source(head, static_cast<std::size_t>(in.gcount()))) {
    host_warning(m, source_kernel_warning(name));
    m.host->kernel_source_told = true;
  }
}
