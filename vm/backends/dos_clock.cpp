/*
 * Splits a moment of the host's system clock into the local-time fields that DOS returns. Date and
 * time both go through local_fields, so passing one moment to both gives a matching pair, even
 * around midnight.
 */
#include "vm/backends/dos_clock.h"

#include <ctime>

HostTime local_now() { return std::chrono::system_clock::now(); }

static std::tm local_fields(HostTime when) {
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
  std::tm fields{};
  localtime_r(&t, &fields);
  return fields;
}

DosDate dos_get_date(HostTime when) {
  std::tm f = local_fields(when);
  return {static_cast<std::uint16_t>(f.tm_year + 1900), static_cast<std::uint8_t>(f.tm_mon + 1),
          static_cast<std::uint8_t>(f.tm_mday), static_cast<std::uint8_t>(f.tm_wday)};
}

DosTime dos_get_time(HostTime when) {
  std::tm f = local_fields(when);
  auto since_second = when - std::chrono::floor<std::chrono::seconds>(when);
  // 987 ms past the second gives 98: the division drops the rest, which keeps the result within
  // 0-99.
  auto hundredths = std::chrono::duration_cast<std::chrono::milliseconds>(since_second).count() / 10;
  // A leap second shows as second 59 again, the range DOS reports.
  int second = f.tm_sec > 59 ? 59 : f.tm_sec;
  return {static_cast<std::uint8_t>(f.tm_hour), static_cast<std::uint8_t>(f.tm_min), static_cast<std::uint8_t>(second),
          static_cast<std::uint8_t>(hundredths)};
}
