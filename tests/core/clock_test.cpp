// The clock tick, the stopwatches, the clock display and setting the clock
// from the DOS date and time.
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "core/core_machine.h"
#include "vm/core/clock.h"
#include "vm/backends/dos_clock.h"

namespace {

// Writes clock and stopwatch fields straight into the image, runs a tick or sets the clock from a
// DOS date and time, and compares the fields read back. ClockTest holds the helpers that set, read
// and tick, and StopwatchTest adds those for a single stopwatch. The clock counts hundredths in
// twos and days from 1 January 1978 in a 16-bit cell that wraps. TimeZone switches the zone of the
// whole process, so a test holds it for as long as it reads local time.
struct ClockFields {
  std::uint8_t cs, sec, min, hour;
  Cell days;
  bool operator==(const ClockFields&) const = default;
};

// googletest finds PrintTo by argument type and prints failures with it; the int casts keep the
// bytes from coming out as characters.
void PrintTo(const ClockFields& f, std::ostream* os) {
  *os << "day " << f.days << " " << int(f.hour) << ":" << int(f.min) << ":" << int(f.sec) << "." << int(f.cs);
}

class ClockTest : public CoreMachine {
 protected:
  void SetUp() override {
    CoreMachine::SetUp();
    // An odd count of hundredths marks a stopwatch as stopped, so a tick only reads that byte.
    for (Addr a : {STOPWATCH_0, STOPWATCH_1, STOPWATCH_2, STOPWATCH_3}) byte(a) = 1;  // stopped
  }
  void set(const ClockFields& f) {
    put_bytes(CLK_CS, {f.cs, f.sec, f.min, f.hour});
    put(CLK_DAYS, f.days);
  }
  ClockFields clock() { return {byte(CLK_CS), byte(CLK_SEC), byte(CLK_MIN), byte(CLK_HOUR), word_at(CLK_DAYS)}; }
  int tick() {
    hooks = 0;
    clock_tick(m);
    return hooks;
  }
};

struct TickCase {
  ClockFields before, after;
  int hooks;  // four stopped stopwatches read one byte each
};

// The hook count grows with the carry: two for each byte field that changes, two more when the day
// does, and four for the stopwatches. So 23:59:59.98 costs 8 + 2 + 4 = 14.
TEST_F(ClockTest, TickCarriesAndWritesOnlyChangedFields) {
  const TickCase cases[] = {
      {{0, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, 1 + 1 + 4},
      {{98, 59, 59, 23, 0x0FFF}, {0, 0, 0, 0, 0x1000}, 4 + 2 + 4 + 4},
      {{98, 59, 59, 23, 0xFFFF}, {0, 0, 0, 0, 0}, 4 + 2 + 4 + 4},
      {{98, 59, 59, 12, 7}, {0, 0, 0, 13, 7}, 4 + 4 + 4},
      {{98, 10, 0, 0, 7}, {0, 11, 0, 0, 7}, 2 + 2 + 4},
      {{97, 0, 0, 0, 0}, {99, 0, 0, 0, 0}, 1 + 1 + 4},  // an odd value counts on by two
      {{99, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, 2 + 2 + 4},
      {{98, 75, 3, 0, 0}, {0, 0, 4, 0, 0}, 3 + 3 + 4},  // out of range wraps at its next step
  };
  for (const TickCase& c : cases) {
    set(c.before);
    EXPECT_EQ(tick(), c.hooks);
    EXPECT_EQ(clock(), c.after);
  }
}

struct Stopwatch {
  std::uint8_t h, s;
  Cell minutes;
  bool operator==(const Stopwatch&) const = default;
};

void PrintTo(const Stopwatch& w, std::ostream* os) { *os << w.minutes << ":" << int(w.s) << "." << int(w.h); }

class StopwatchTest : public ClockTest {
 protected:
  void start(Addr a, const Stopwatch& w) {
    put_bytes(a, {w.h, w.s});
    put(static_cast<Addr>(a + 2), w.minutes);
  }
  Stopwatch read(Addr a) { return {byte(a), byte(static_cast<Addr>(a + 1)), word_at(static_cast<Addr>(a + 2))}; }
};

// The first tick borrows the second and leaves 98 hundredths, 49 more bring them to 0, and the
// fifty-first stops the watch by setting 1. The fifty-second finds an odd value and changes
// nothing.
TEST_F(StopwatchTest, OneSecondRunsFiftyOneTicks) {
  start(STOPWATCH_2, {0, 1, 0});
  for (int i = 0; i < 50; ++i) tick();
  EXPECT_EQ(read(STOPWATCH_2), (Stopwatch{0, 0, 0}));
  tick();
  EXPECT_EQ(read(STOPWATCH_2), (Stopwatch{1, 0, 0}));
  tick();
  EXPECT_EQ(read(STOPWATCH_2), (Stopwatch{1, 0, 0}));
}

TEST_F(StopwatchTest, StepsTakeMinutesAndSeconds) {
  struct Case {
    Stopwatch before, after;
  };
  const Case cases[] = {
      {{10, 5, 3}, {8, 5, 3}},
      {{0, 5, 3}, {98, 4, 3}},
      {{0, 0, 3}, {98, 59, 2}},
      {{0, 0, 0xFFFF}, {1, 0, 0xFFFF}},  // minutes below zero: stops, minutes kept
      {{0, 0, 0x8000}, {1, 0, 0x8000}},
      {{1, 7, 7}, {1, 7, 7}},  // odd hundredths: stopped
      {{99, 0, 0}, {99, 0, 0}},
  };
  for (const Case& c : cases) {
    for (Addr a : {STOPWATCH_0, STOPWATCH_1, STOPWATCH_2, STOPWATCH_3}) start(a, c.before);
    tick();
    for (Addr a : {STOPWATCH_0, STOPWATCH_1, STOPWATCH_2, STOPWATCH_3}) EXPECT_EQ(read(a), c.after);
  }
}

struct Shown {
  int x = 0, y = 0, calls = 0;
  Text text;
};
// A show function gets no context of the test's, so its record is global and a test must clear it
// before use.
Shown shown_clock;

void record_show(Console&, int x, int y, const Text& text) {
  shown_clock = {x, y, shown_clock.calls + 1, text};
}

TEST_F(ClockTest, DisplayOnEveryTickWhenAsked) {
  shown_clock = {};
  m.clock.show = record_show;
  set({40, 9, 5, 7, 8095});
  tick();
  EXPECT_EQ(shown_clock.calls, 0);
  m.settings.show_clock = true;
  tick();
  EXPECT_EQ(shown_clock.calls, 1);
  EXPECT_EQ(shown_clock.text, " 8095 07:05:09.44 ");
  EXPECT_EQ(shown_clock.x, 53);
  EXPECT_EQ(shown_clock.y, 21);
  set({4, 3, 5, 9, 12});
  EXPECT_EQ(clock_text(m), " 12 09:05:03.04 ");
  set({1, 100, 255, 0, 65535});
  // Each of the time fields shows its last two decimal digits, so 255 minutes read 55 and 100
  // seconds read 00.
  EXPECT_EQ(clock_text(m), " 65535 00:55:00.01 ");
}

struct SetCase {
  DosDate date;
  DosTime time;
  double offset;
  ClockFields after;
};

// The offset is taken from the local time: 1:00 at +2 is 23:00 on the day before, and 21:30 at -5
// is 2:30 on the next. Odd hundredths go down to the even value below, 37 to 36.
TEST_F(ClockTest, SetFromDosDateAndTime) {
  const SetCase cases[] = {
      {{1978, 1, 1}, {0, 0, 0, 0}, 0, {0, 0, 0, 0, 0}},
      {{2000, 3, 1}, {12, 34, 56, 0}, 0, {0, 56, 34, 12, 8095}},
      {{2000, 3, 1}, {1, 0, 0, 0}, 2, {0, 0, 0, 23, 8094}},
      {{2000, 3, 1}, {21, 30, 0, 0}, -5, {0, 0, 30, 2, 8096}},
      {{2000, 3, 1}, {12, 0, 0, 0}, 5.5, {0, 0, 30, 6, 8095}},
      {{2000, 3, 1}, {0, 0, 0, 37}, 0, {36, 0, 0, 0, 8095}},
      {{2000, 3, 1}, {23, 0, 0, 0}, -1, {0, 0, 0, 0, 8096}},  // 24:00 is the next day
      {{2000, 3, 1}, {10, 20, 0, 0}, 0, {0, 0, 20, 10, 8095}},  // not 10:19:59.98
      {{2000, 3, 1}, {12, 34, 56, 78}, 0, {78, 56, 34, 12, 8095}},
      {{2000, 3, 1}, {0, 0, 0, 0}, 0.25, {0, 0, 45, 23, 8094}},
  };
  for (const SetCase& c : cases) {
    m.settings.utc_offset = c.offset;
    set_clock_from(m, c.date, c.time);
    EXPECT_EQ(clock(), c.after);
  }
}

TEST_F(ClockTest, SetFromDosKeepsEveryTimeOfDay) {
  for (int h = 0; h < 24; ++h)
    for (int mi = 0; mi < 60; ++mi)
      for (int s = 0; s < 60; ++s)
        for (int c = 0; c < 100; c += 7) {
          auto b = [](int v) { return static_cast<std::uint8_t>(v); };
          set_clock_from(m, {2000, 3, 1}, {b(h), b(mi), b(s), b(c)});
          ASSERT_EQ(clock(), (ClockFields{b(c & ~1), b(s), b(mi), b(h), 8095})) << h << ":" << mi << ":" << s << "." << c;
        }
}

TEST_F(ClockTest, DayCounterCountsEveryDayDosReports) {
  using namespace std::chrono;
  const sys_days day0 = 1978y / January / 1;
  // The last day, 31 December 2099, is number 44559, so the count fits a cell for the whole range.
  for (sys_days d = 1980y / January / 1; d <= sys_days(2099y / December / 31); d += days(1)) {
    year_month_day ymd(d);
    set_clock_from(m, {static_cast<std::uint16_t>(int(ymd.year())), static_cast<std::uint8_t>(unsigned(ymd.month())),
                       static_cast<std::uint8_t>(unsigned(ymd.day()))},
                   {12, 0, 0, 0});
    ASSERT_EQ(word_at(CLK_DAYS), static_cast<Cell>((d - day0).count())) << int(ymd.year()) << "-" << unsigned(ymd.month());
  }
}

// Sets the local time zone for one test and restores it afterwards.
struct TimeZone {
  explicit TimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had = old != nullptr;
    // Copied before setenv, which may overwrite or free the text that getenv points to.
    if (had) saved = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZone() {
    if (had)
      setenv("TZ", saved.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string saved;
  // Tells a TZ that was unset from one set to an empty string, which the destructor restores
  // differently.
  bool had = false;
};

TEST(DosClock, LocalDateAndTimeOfAFixedMoment) {
  using namespace std::chrono;
  HostTime t = sys_days(2000y / March / 1) + 3h + 4min + 5s + 789ms;
  {
    TimeZone utc("UTC0");
    DosDate d = dos_get_date(t);
    DosTime h = dos_get_time(t);
    EXPECT_EQ(d.year, 2000);
    EXPECT_EQ(d.month, 3);
    EXPECT_EQ(d.day, 1);
    EXPECT_EQ(d.weekday, 3);
    EXPECT_EQ(h.hour, 3);
    EXPECT_EQ(h.minute, 4);
    EXPECT_EQ(h.second, 5);
    EXPECT_EQ(h.hundredths, 78);
  }
  // A POSIX zone string counts hours west of Greenwich, so EST5 is five hours behind: 3:04 becomes
  // 22:04 on the evening before, and 2000 has a 29 February.
  TimeZone est("EST5");
  DosDate d = dos_get_date(t);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 29);
  EXPECT_EQ(dos_get_time(t).hour, 22);
}

TEST_F(ClockTest, SetFromTheHostClockWithTheZoneOffsetRunsInUtc) {
  using namespace std::chrono;
  TimeZone est("EST5");
  // TZ moves the host time back five hours and this offset adds them again, so the fields hold
  // UTC.
  m.settings.utc_offset = -5;
  // The host clock is read once on each side of the call, as the day or minute may turn in
  // between; either value is accepted below.
  auto before = system_clock::now();
  set_clock_from_dos(m);
  auto after = system_clock::now();
  auto day_of = [](system_clock::time_point t) { return (floor<days>(t) - sys_days(1978y / January / 1)).count(); };
  auto in_day = [](system_clock::time_point t) { return duration_cast<minutes>(t - floor<days>(t)).count(); };
  ClockFields c = clock();
  long minute = c.hour * 60 + c.min;
  // The IPS clock reads UTC; allow for a minute that turned during the call.
  EXPECT_TRUE(c.days == static_cast<Cell>(day_of(before)) || c.days == static_cast<Cell>(day_of(after)));
  EXPECT_TRUE(minute == in_day(before) || minute == in_day(after)) << minute;
}

}  // namespace
