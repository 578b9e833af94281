/*
 * Gives the PC's I/O bus its host side as a table of callbacks that share one PcLines. Bytes out
 * go straight to the attached line; bytes in come on a line's reader thread, which takes the bus
 * lock and waits while the receiver is full. Connect first, then attach lines, then start them.
 */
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

void receive_from_line(void* ctx, const std::uint8_t* bytes, std::size_t count) {
  auto* end = static_cast<PcLineEnd*>(ctx);
  pc_line_received(*end->lines, end->index, bytes, count);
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

void pc_line_received(PcLines& lines, int index, const std::uint8_t* bytes, std::size_t count) {
  std::unique_lock<std::recursive_mutex> hold(lines.lock);
  for (std::size_t i = 0; i < count; ++i) {
    // A refused byte is tried again after each receiver_free. The wait gives up the lock once, so
    // the caller must not hold it already.
    while (!pc_receive_byte(*lines.io, index, bytes[i])) {
      if (lines.stopping) return;
      lines.receiver_free.wait(hold);
    }
  }
}
