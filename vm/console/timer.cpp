#include "vm/console/timer.h"

#include "vm/machine.h"

void wait_tick_hook(void* timer) {
  TickTimer& t = *static_cast<TickTimer*>(timer);
  if (!(t.wait_posted.load(std::memory_order_acquire) & 0x80)) return;
  *t.tick_pending = true;
  start_event_wait(t);
}

void count_tick_hook(void* timer) {
  TickTimer& t = *static_cast<TickTimer*>(timer);
  if (--t.access_countdown == 0) {
    *t.tick_pending = true;
    t.access_countdown = 5000;
  }
}

void start_event_wait(TickTimer& t) {
  t.wait_posted.store(0, std::memory_order_release);
  std::uint32_t interval = (19u + (t.interval_counter & 1u)) * 976u;
  event_wait_set(*t.event_wait, interval, &t.wait_posted);
  if (--t.interval_counter == 0) t.interval_counter = 24;
}

void timer_init(Machine& m) {
  TickTimer& t = m.timer;
  t.use_bios_wait = m.settings.use_bios_wait;
  t.tick_pending = &m.interp.tick_pending;
  t.event_wait = &m.event_wait;
  if (t.use_bios_wait) {
    t.wait_posted.store(0x80);
    t.interval_counter = 24;
    m.image.access_hook = wait_tick_hook;
  } else {
    t.access_countdown = 5000;
    m.image.access_hook = count_tick_hook;
  }
  m.image.access_ctx = &t;
  exit_chain_register(m.exit_chain, timer_exit);
}

void timer_exit(Machine& m) {
  if (m.timer.use_bios_wait) event_wait_cancel(m.event_wait);
}
