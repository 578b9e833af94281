// The DOS date and time calls (INT 21h functions 2Ah and 2Ch), answered from
// the host's local clock. The moment is an argument, so tests can fix it;
// local_now is where quillon reads the wall clock.
#pragma once

#include <chrono>
#include <cstdint>

using HostTime = std::chrono::system_clock::time_point;

struct DosDate {
  std::uint16_t year = 1980;  // CX
  std::uint8_t month = 1;     // DH, 1-12
  std::uint8_t day = 1;       // DL, 1-31
  std::uint8_t weekday = 2;   // AL, 0 = Sunday
};

struct DosTime {
  std::uint8_t hour = 0;        // CH
  std::uint8_t minute = 0;      // CL
  std::uint8_t second = 0;      // DH
  std::uint8_t hundredths = 0;  // DL
};

HostTime local_now();
DosDate dos_get_date(HostTime when);
DosTime dos_get_time(HostTime when);
