// The front end in a browser (the terminal front end's routines, for the
// page): keys come from the page's key events, the screen goes to the page's
// canvas once a tick when it changed. There are no signals to catch; Alt-X
// ends the machine at once, as at the terminal. A key script (--keys) is a
// file of the drive.
#include <emscripten.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "vm/host/front_end.h"
#include "vm/host/host.h"
#include "vm/host/monitor.h"
#include "vm/machine.h"
#include "web/page_link.h"
#include "web/page_keys.h"

EM_JS(void, page_show_screen_js, (const std::uint8_t* video, int bytes, int cursor_visible), {
  Module.page.showScreen(HEAPU8.slice(video, video + bytes), cursor_visible != 0);
});
EM_JS(void, page_notice_js, (const char* text), { Module.page.notice(UTF8ToString(text)); });

void page_show_screen(const std::uint8_t* video, bool cursor_visible) {
  page_show_screen_js(video, static_cast<int>(video_bytes), cursor_visible ? 1 : 0);
}
void page_notice(const char* text) { page_notice_js(text); }

namespace {

constexpr PcKey stop_key{0x00, scan_alt_x};

struct PageFrontEnd {
  std::vector<PcKey> keys;  // typed on the page since the last tick
  std::array<std::uint8_t, video_bytes> shown{};
  bool shown_valid = false;
  bool cursor_shown = false;
  bool alt_x = false;
};
PageFrontEnd page;

void show_if_changed(const Console& c) {
  if (!c.video) return;
  if (page.shown_valid && page.cursor_shown == c.cursor_visible &&
      std::memcmp(page.shown.data(), c.video, video_bytes) == 0)
    return;
  std::memcpy(page.shown.data(), c.video, video_bytes);
  page.shown_valid = true;
  page.cursor_shown = c.cursor_visible;
  page_show_screen(c.video, c.cursor_visible);
}

}  // namespace

void page_key(PcKey k) {
  if (k == stop_key) page.alt_x = true;
  else page.keys.push_back(k);
}

bool page_ended_by_alt_x() { return page.alt_x; }

bool front_end_prepare(Machine& m, std::string& error) {
  const std::string& keys = m.host->options.keys_file;
  return keys.empty() || load_key_script(keys, m.keyboard.typing.script, error);
}

void front_end_catch_signals(Machine&) {}

bool front_end_start(Machine& m, std::string&) {
  m.console.end_display = front_end_exit;
  page = PageFrontEnd{};
  m.host->front_end.screen_shown = true;
  return true;
}

void front_end_tick(Machine& m) {
  if (page.alt_x) m.interp.stop_requested = true;
  type_unheard_interrupt(m);
  page_type_keys(m);
  show_if_changed(m.console);
}

void page_type_keys(Machine& m) {
  for (PcKey k : page.keys) typing_enqueue(m.keyboard.typing, k);
  page.keys.clear();
}

// The page's monitor holds (vm/host/monitor.h): it takes the page's keys
// from page_monitor_keys between slices, never waiting for them here.
bool front_end_monitor_keys(Machine&, std::vector<PcKey>&) { return false; }
void front_end_show(Machine& m) { show_if_changed(m.console); }

bool page_monitor_keys(Machine& m) {
  if (page.alt_x) m.interp.stop_requested = true;
  std::vector<PcKey> keys;
  keys.swap(page.keys);
  const bool runs = monitor_window_keys(m, keys);
  show_if_changed(m.console);
  return runs;
}

void front_end_stopping(Machine&) {}

void front_end_exit(Machine& m) {
  show_if_changed(m.console);
  m.host->front_end.screen_shown = false;
  if (const std::uint64_t dropped = m.keyboard.typing.dropped; dropped > 0)
    host_warning(m, std::to_string(dropped) + " typed keys were dropped (at most " +
                        std::to_string(typing_queue_limit) + " wait for the kernel)");
}
