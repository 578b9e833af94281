// The serial lines of a page. The ports that the configuration gives exist
// from the start, as on the PC; the browser has no device paths and no
// sockets of its own, so --com1 .. --com4 name no line here and a port's
// bytes go nowhere, as on an unconnected port.
#include "vm/backends/serial_line.h"

std::string parse_line_address(const std::string& text, LineAddress& where) {
  where = LineAddress{};
  where.text = text;
  return "a page has no serial device or TCP line to open (" + text + ")";
}

SerialLine* line_open(const LineAddress& where, std::string& error) {
  error = "a page has no serial device or TCP line to open (" + where.text + ")";
  return nullptr;
}

void line_start(SerialLine*, LineReceiver, void*) {}
void line_close(SerialLine*) {}
LineWrite line_write(SerialLine*, std::uint8_t) { return LineWrite::unconnected; }
void line_set_format(SerialLine*, const LineFormat&) {}
std::uint8_t line_modem_status(SerialLine*) { return 0; }
bool line_connected(SerialLine*) { return false; }
