// The serial lines of a page. The ports that the configuration gives exist
// from the start, as on the PC, each unconnected until the page attaches a
// line to it, at any time: a real serial device through the browser's Web
// Serial API, or a WebSocket (a relay joins two pages' ports). The page
// holds the device or socket; the bytes pass through the Worker's messages.
// Received bytes wait here until the port's UART takes them, so the line
// never overruns it; transmitted bytes go to the page at once.
#include <emscripten.h>

#include <deque>

#include "vm/backends/pc_lines.h"
#include "web/lines.h"

struct SerialLine {
  int index = 0;
  std::deque<std::uint8_t> received;
};

EM_JS(void, page_line_send_js, (int index, int byte), { Module.page.lineSend(index, byte); });
EM_JS(void, page_line_format_js, (int index, int baud, int data_bits, int parity, int stop_bits), {
  Module.page.lineFormat(index, {baudRate : baud, dataBits : data_bits, parity : String.fromCharCode(parity),
                                 stopBits : stop_bits});
});

namespace {

std::string no_host_lines(const std::string& text) {
  return "a page has no serial device or TCP line to open by name (" + text +
         "): attach a line to the port on the page";
}

}  // namespace

std::string parse_line_address(const std::string& text, LineAddress& where) {
  where = LineAddress{};
  where.text = text;
  return no_host_lines(text);
}

SerialLine* line_open(const LineAddress& where, std::string& error) {
  error = no_host_lines(where.text);
  return nullptr;
}

void line_start(SerialLine*, LineReceiver, void*) {}
void line_close(SerialLine* line) { delete line; }

LineWrite line_write(SerialLine* line, std::uint8_t b) {
  page_line_send_js(line->index, b);
  return LineWrite::taken;
}

void line_set_format(SerialLine* line, const LineFormat& f) {
  page_line_format_js(line->index, static_cast<int>(f.baud), f.data_bits, f.parity, f.stop_bits);
}

// A WebSocket or a device without modem lines: CTS, DSR and DCD on while
// attached, as for a TCP line.
std::uint8_t line_modem_status(SerialLine*) { return 0x10 | 0x20 | 0x80; }
bool line_connected(SerialLine*) { return true; }
// The page hands the UART a byte once it has taken the one before, from the
// Worker's own loop: no thread here waits out a character time.
bool line_needs_pacing(SerialLine*) { return false; }
// A page opens no line by name, so none reaches the network by its name.
bool line_reaches_network(const LineAddress&) { return false; }

void page_attach_line(PcLines& lines, int index) {
  PcLineEnd& end = lines.com[static_cast<std::size_t>(index)];
  if (end.line) return;
  end.line = new SerialLine{index, {}};
  if (lines.io->host.set_format) {
    // The port's format as the driver last set it reaches the new line.
    const PcComPort& port = lines.io->com[static_cast<std::size_t>(index)];
    line_set_format(end.line, uart_line_format(port.uart));
  }
}

void page_detach_line(PcLines& lines, int index) {
  PcLineEnd& end = lines.com[static_cast<std::size_t>(index)];
  delete end.line;
  end.line = nullptr;
}

void page_line_received(PcLines& lines, int index, const std::uint8_t* bytes, std::size_t count) {
  if (SerialLine* line = lines.com[static_cast<std::size_t>(index)].line) line->received.insert(line->received.end(), bytes, bytes + count);
}

void page_deliver_received(PcLines& lines) {
  for (int i = 0; i < pc_com_count; ++i) {
    SerialLine* line = lines.com[static_cast<std::size_t>(i)].line;
    if (!line) continue;
    lines.io->host.lock(lines.io->host.ctx);
    while (!line->received.empty() && pc_receive_byte(*lines.io, i, line->received.front())) line->received.pop_front();
    lines.io->host.unlock(lines.io->host.ctx);
  }
}
