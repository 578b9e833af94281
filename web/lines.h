// The page's serial lines, attached to and detached from a port by the page
// at any time, and the received bytes that wait for the port's UART.
#pragma once

#include <cstddef>
#include <cstdint>

struct PcLines;

void page_attach_line(PcLines& lines, int index);
void page_detach_line(PcLines& lines, int index);
void page_line_received(PcLines& lines, int index, const std::uint8_t* bytes, std::size_t count);
// Hands waiting bytes to the UARTs while they can take them; between two
// runs of the loop.
void page_deliver_received(PcLines& lines);
