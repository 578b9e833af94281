// Host lines behind the emulated serial ports: a serial device or
// pseudo-terminal (termios), a TCP connection to a server, or one TCP
// client taken on a listening socket. TCP carries the raw bytes, with no
// telnet escaping.
//
// Each line has a reader thread that hands received bytes to the host of the
// I/O bus (pc_lines.h). A
// line that goes away (a device unplugged, a peer that closes) leaves the
// port unconnected; the reader thread then tries to open it again, waiting
// 0.1 s, 0.2 s, ... up to 5 s between attempts, and sleeps in between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vm/devices/uart_8250.h"

enum class LineKind { none, device, tcp, listen };

struct LineAddress {
  LineKind kind = LineKind::none;
  std::string text;  // as the user wrote it
  std::string path;  // device
  std::string host;  // tcp: the server; listen: the address to bind, empty for loopback
  std::string port;
};

// Reads "PATH", "tcp:HOST:PORT", "listen:PORT" or "listen:ADDRESS:PORT".
// Returns an empty text, or what is wrong with it.
std::string parse_line_address(const std::string& text, LineAddress& where);

// True for a line that a peer elsewhere on the network can reach: every
// tcp:HOST:PORT line, and a listener on an address other than loopback.
bool line_reaches_network(const LineAddress& where);

struct SerialLine;

// Called on the reader thread with the bytes that arrived; may block.
// `after_quiet` is false when the bytes were already waiting as the reader
// came back for more: then they followed the last ones without a pause.
using LineReceiver = void (*)(void* ctx, const std::uint8_t* bytes, std::size_t count, bool after_quiet);

// Opens the line (for listen: binds the socket; the client comes later).
// Returns null and sets `error` to a message that says what to do.
SerialLine* line_open(const LineAddress& where, std::string& error);
void line_start(SerialLine* line, LineReceiver receiver, void* ctx);
// Stops the reader thread (the receiver must not be blocked by then) and
// closes everything.
void line_close(SerialLine* line);

// Writes one byte without waiting.
LineWrite line_write(SerialLine* line, std::uint8_t b);
// Applies the format to a serial device (bit rate, data, parity and stop
// bits, DTR and RTS; no flow control). Other lines have no such settings.
void line_set_format(SerialLine* line, const LineFormat& format);
// CTS, DSR, RI and DCD as MSR bits 4-7: from the device when it has modem
// lines; otherwise CTS, DSR and DCD on while connected, all off while not.
std::uint8_t line_modem_status(SerialLine* line);
bool line_connected(SerialLine* line);
// True for a line with no bit rate of its own, whose bytes can come faster
// than any cable carries them: a TCP line or a pseudo-terminal.
bool line_needs_pacing(SerialLine* line);
