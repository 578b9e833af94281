#include "vm/backends/pc_lines.h"

#include <chrono>
#include <thread>

#include "vm/backends/event_wait.h"

namespace {

PcLines& lines_of(void* ctx) { return *static_cast<PcLines*>(ctx); }

void lock_bus(void* ctx) { lines_of(ctx).lock.lock(); }
void unlock_bus(void* ctx) { lines_of(ctx).lock.unlock(); }

LineWrite write_byte(void* ctx, int index, std::uint8_t b) {
  SerialLine* line = lines_of(ctx).com[index].line;
  return line ? line_write(line, b) : LineWrite::unconnected;
}

bool modem_status(void* ctx, int index, std::uint8_t& status) {
  SerialLine* line = lines_of(ctx).com[index].line;
  if (!line) return false;
  status = line_modem_status(line);
  return true;
}

void set_format(void* ctx, int index, const LineFormat& format) {
  if (SerialLine* line = lines_of(ctx).com[index].line) line_set_format(line, format);
}

void receiver_free(void* ctx) { lines_of(ctx).receiver_free.notify_all(); }

void pause(void*, Nanos duration) { std::this_thread::sleep_for(std::chrono::nanoseconds(duration)); }

void stop_lines(void* ctx) {
  PcLines& l = lines_of(ctx);
  {
    // Set under the lock, so a reader between its check of stopping and its wait cannot miss the
    // wake-up.
    std::lock_guard<std::recursive_mutex> hold(l.lock);
    l.stopping = true;
  }
  l.receiver_free.notify_all();
  // line_close joins the reader, so the lock is free here: holding it would hang on a reader that
  // waits for it.
  for (PcLineEnd& end : l.com) {
    line_close(end.line);
    end.line = nullptr;
  }
}

void receive_from_line(void* ctx, const std::uint8_t* bytes, std::size_t count, bool after_quiet) {
  auto* end = static_cast<PcLineEnd*>(ctx);
  pc_line_received(*end->lines, end->index, bytes, count, after_quiet);
}

}  // namespace

void pc_lines_connect(PcLines& lines, PcIo& io) {
  lines.io = &io;
  for (int i = 0; i < pc_com_count; ++i) lines.com[i] = {&lines, i, nullptr};
  io.host = {&lines, lock_bus, unlock_bus, write_byte, modem_status, set_format, receiver_free, pause, stop_lines};
  io.now = host_now;
}

std::string pc_attach_line(PcLines& lines, int index, const LineAddress& where) {
  std::string error;
  // Opened before the lock is taken, because a TCP connect can take seconds.
  SerialLine* line = line_open(where, error);
  if (!line) return error;
  std::lock_guard<std::recursive_mutex> hold(lines.lock);
  lines.com[index].line = line;
  return "";
}

void pc_start_lines(PcLines& lines) {
  for (PcLineEnd& end : lines.com)
    if (end.line) line_start(end.line, receive_from_line, &end);
}

namespace {

// A cable delivers a byte one character time (at the rate the kernel
// programmed) after the one before it, or after it began when the line was
// quiet. Bytes that come faster stay in the host's buffers meanwhile, which
// holds the sender back. The reader wakes a little after each byte's time,
// and more under load: while bytes are waiting it makes that up (up to
// `most_made_up`), as the cable would have carried them meanwhile; else each
// late wake-up would slow the line below its rate, and a peer sending at the
// full rate would fall further behind with every byte. False when the lines
// are stopping.
constexpr Nanos most_made_up = 20'000'000;  // a tick

bool wait_character_time(PcLines& lines, PcLineEnd& end, bool after_quiet,
                         std::unique_lock<std::recursive_mutex>& hold) {
  const Uart8250& u = lines.io->com[end.index].uart;
  if (uart_divisor(u) == 0) return true;  // never programmed: no rate to keep
  Nanos now = host_now();
  if (after_quiet && end.received_due < now) end.received_due = now;
  if (end.received_due < now - most_made_up) end.received_due = now - most_made_up;
  end.received_due += uart_char_time(u);
  while (!lines.stopping) {
    now = host_now();
    if (now >= end.received_due) return true;
    lines.receiver_free.wait_for(hold, std::chrono::nanoseconds(end.received_due - now));
  }
  return false;
}

}  // namespace

void pc_line_received(PcLines& lines, int index, const std::uint8_t* bytes, std::size_t count,
                      bool after_quiet) {
  std::unique_lock<std::recursive_mutex> hold(lines.lock);
  PcLineEnd& end = lines.com[index];
  const bool paced = end.line && line_needs_pacing(end.line);
  for (std::size_t i = 0; i < count; ++i) {
    if (paced && !wait_character_time(lines, end, after_quiet && i == 0, hold)) return;
    bool held = false;
    while (!pc_receive_byte(*lines.io, index, bytes[i])) {
      if (lines.stopping) return;
      lines.receiver_free.wait(hold);
      held = true;
    }
    // The time the UART held its last byte unread is no line's: the next
    // byte comes a character time after this one.
    if (held) end.received_due = host_now();
  }
}
