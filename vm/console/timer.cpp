/*
 * Marks ticks from Image byte accesses through whichever hook timer_init installs. A posted wait
 * makes its hook arm the next one, while the counting hook only runs down a countdown. timer_exit
 * cancels a wait through the exit chain.
 */
#include "vm/console/timer.h"

#include "vm/machine.h"

void wait_tick_hook(void* timer) {
  TickTimer& t = *static_cast<TickTimer*>(timer);
  if (!wait_is_posted(t)) return;
  *t.tick_pending = true;
  start_event_wait(t);
}

void count_tick_hook(void* timer) {
  TickTimer& t = *static_cast<TickTimer*>(timer);
  if (count_access(t.access_countdown)) *t.tick_pending = true;
}

void start_event_wait(TickTimer& t) {
  // Cleared before arming, so a post from the new wait cannot be erased.
  t.wait_posted.store(0, std::memory_order_release);
  std::uint32_t interval = (19u + (t.interval_counter & 1u)) * 976u;
  t.event_wait_hooks->set(*t.event_wait, interval, &t.wait_posted);
  if (--t.interval_counter == 0) t.interval_counter = 24;
}

void timer_init(Machine& m) {
  TickTimer& t = m.timer;
  t.use_bios_wait = m.settings.use_bios_wait;
  t.tick_pending = &m.interp.tick_pending;
  t.event_wait = m.event_wait;
  t.event_wait_hooks = &m.event_wait_hooks;
  if (t.use_bios_wait) {
    // Starts as posted, so the first byte access marks a tick and arms the first wait.
    t.wait_posted.store(0x80);
    t.interval_counter = 24;
    t.hook = wait_tick_hook;
  } else {
    t.access_countdown = accesses_per_tick;
    t.hook = count_tick_hook;
  }
  m.image.access_hook = t.hook;
  m.image.access_ctx = &t;
  exit_chain_register(m.exit_chain, timer_exit);
}

void timer_exit(Machine& m) {
  if (m.timer.use_bios_wait) m.event_wait_hooks.cancel(*m.event_wait);
}
