// What the Worker's script (worker.js) does for the machine: it posts to the
// page, which draws the screen and shows notices. The page's keys come the
// other way, through the routines of page_machine.cpp.
#pragma once

#include <cstdint>

// The 4000 bytes of video memory, and whether the cursor shows.
void page_show_screen(const std::uint8_t* video, bool cursor_visible);
// A line for the page's notice area ("commands cannot run here").
void page_notice(const char* text);
