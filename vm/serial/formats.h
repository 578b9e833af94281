// Block formats carried between the port rings and fixed areas of the Image,
// run once per tick by the serial pump, and the CRC-CCITT step.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct Machine;

using FormatRoutine = void (*)(Machine& m, int port);

constexpr std::uint16_t rx_format_p3blk = 2;
constexpr std::uint16_t rx_format_p3cmd = 4;
constexpr std::uint16_t tx_format_blk = 1;
constexpr std::uint16_t tx_format_p3blk = 2;

// The names that QUILLON.CFG gives the formats (RXFORMAT, TXFORMAT).
struct FormatName {
  std::string_view name;
  std::uint16_t code;
};
inline constexpr FormatName rx_format_names[] = {{"P3BLK", rx_format_p3blk}, {"P3CMD", rx_format_p3cmd}};
inline constexpr FormatName tx_format_names[] = {{"BLK", tx_format_blk}, {"P3BLK", tx_format_p3blk}};

constexpr std::uint16_t p3blk_block_size = 514;
constexpr std::uint16_t p3cmd_block_size = 516;  // the four sync bytes and 512 data bytes
constexpr std::uint8_t p3_sync[4] = {0x39, 0x15, 0xED, 0x30};

struct FormatState {
  std::array<FormatRoutine, 5> rx_handlers{};  // indexed by port 1-4
  std::array<FormatRoutine, 5> tx_handlers{};
  std::uint16_t blk_rx_count = 0;
  std::array<std::uint8_t, 5> blk_idle{};
  std::uint16_t p3_rx_count = 0;
  std::uint16_t tx_ptr = 0;
};

// Start-up step after the Image exists and the configuration is read.
void formats_init(Machine& m);
// Tick service, the last of them.
void serial_pump(Machine& m);
// One byte of CRC-CCITT (polynomial 0x1021, most significant bit first).
std::uint16_t crc_step(std::uint16_t crc, std::uint8_t d);

void no_format(Machine& m, int port);
void p3blk_receiver(Machine& m, int port);
void p3cmd_receiver(Machine& m, int port);
void blk_transmitter(Machine& m, int port);
void p3blk_transmitter(Machine& m, int port);
