#include "vm/core/clock.h"

#include <algorithm>
#include <cmath>

#include "vm/machine.h"

namespace {

struct ClockField {
  Addr address;
  std::uint8_t last;  // the field wraps to 0 from this value or above
  std::uint8_t step;
};

// Lowest first; CLK_DAYS takes the carry out of the hours.
constexpr ClockField clock_fields[] = {{CLK_CS, 98, 2}, {CLK_SEC, 59, 1}, {CLK_MIN, 59, 1}, {CLK_HOUR, 23, 1}};
constexpr int clock_field_count = 4;

constexpr Addr stopwatches[] = {STOPWATCH_0, STOPWATCH_1, STOPWATCH_2, STOPWATCH_3};

// Counts a running stopwatch (even hundredths) down by two hundredths and
// marks it stopped (hundredths 1) one step after it reached zero.
void stopwatch_step(Image& im, Addr a) {
  std::uint8_t h = image_read_byte(im, a);
  if (h & 1) return;
  if (h > 0) {
    image_write_byte(im, a, static_cast<std::uint8_t>(h - 2));
    return;
  }
  h = 98;
  std::uint8_t s = image_read_byte(im, static_cast<Addr>(a + 1));
  if (s > 0) {
    --s;
  } else {
    s = 59;
    auto minutes = static_cast<std::int16_t>(image_read_word(im, static_cast<Addr>(a + 2)));
    if (minutes > 0) {
      image_write_word(im, static_cast<Addr>(a + 2), static_cast<Cell>(minutes - 1));
    } else {
      s = 0;
      h = 1;
    }
  }
  image_write_byte(im, static_cast<Addr>(a + 1), s);
  image_write_byte(im, a, h);
}

}  // namespace

void clock_tick(Machine& m) {
  Image& im = m.image;
  // The first field below its last value advances; those below it wrap to 0.
  int carried = 0;
  std::uint8_t advanced = 0;
  for (; carried < clock_field_count; ++carried) {
    const ClockField& f = clock_fields[carried];
    std::uint8_t v = image_read_byte(im, f.address);
    if (v < f.last) {
      advanced = static_cast<std::uint8_t>(v + f.step);
      break;
    }
  }
  // Changed fields are written back highest first.
  if (carried == clock_field_count)
    image_write_word(im, CLK_DAYS, static_cast<Cell>(image_read_word(im, CLK_DAYS) + 1));
  else
    image_write_byte(im, clock_fields[carried].address, advanced);
  for (int i = carried - 1; i >= 0; --i) image_write_byte(im, clock_fields[i].address, 0);

  for (Addr a : stopwatches) stopwatch_step(im, a);
  if (m.settings.show_clock && m.clock.show) m.clock.show(m.console, clock_column, clock_row, clock_text(m));
}

Text clock_text(Machine& m) {
  Image& im = m.image;
  auto two = [&](Addr a) { return zero_padded(image_read_byte(im, a), 2); };
  return " " + int_to_text(image_read_word(im, CLK_DAYS)) + " " + two(CLK_HOUR) + ":" + two(CLK_MIN) + ":" +
         two(CLK_SEC) + "." + two(CLK_CS) + " ";
}

void set_clock_from_dos(Machine& m) {
  // One moment for both calls, so that date and time cannot straddle midnight.
  HostTime now = local_now();
  set_clock_from(m, dos_get_date(now), dos_get_time(now));
}

void set_clock_from(Machine& m, const DosDate& date, const DosTime& time) {
  Image& im = m.image;
  // Days since 1 January 1978, counting years from March so February's length falls last.
  auto month = static_cast<std::uint16_t>(date.month + 1);
  std::uint16_t year = date.year;
  if (month < 4) {
    --year;
    month = static_cast<std::uint16_t>(month + 12);
  }
  auto years = static_cast<std::uint16_t>(year - 1900);
  auto days = static_cast<Cell>(years * 365 + years / 4 + month * 306 / 10 + date.day - 28553);
  image_write_word(im, CLK_DAYS, days);

  double t = time.hour + time.minute / 60.0 + time.second / 3600.0 + time.hundredths / 360000.0 - m.settings.utc_offset;
  // Counted in whole hundredths, with a margin far below one: a time that
  // floating point holds just under a hundredth is not set a tick short.
  constexpr long hundredths_per_day = 24L * 60 * 60 * 100;
  // The clamp only keeps an absurd offset from overflowing the conversion.
  auto total = static_cast<long>(std::clamp(std::floor(t * 360000.0 + 1e-6), -1e15, 1e15));
  // 24:00 is the next day's 00:00, so it carries too.
  if (total < 0) {
    image_write_word(im, CLK_DAYS, static_cast<Cell>(days - 1));
    total += hundredths_per_day;
  } else if (total >= hundredths_per_day) {
    image_write_word(im, CLK_DAYS, static_cast<Cell>(days + 1));
    total -= hundredths_per_day;
  }
  image_write_byte(im, CLK_CS, static_cast<std::uint8_t>(total % 100 & ~1L));
  image_write_byte(im, CLK_SEC, static_cast<std::uint8_t>(total / 100 % 60));
  image_write_byte(im, CLK_MIN, static_cast<std::uint8_t>(total / 6000 % 60));
  image_write_byte(im, CLK_HOUR, static_cast<std::uint8_t>(total / 360000));
}
