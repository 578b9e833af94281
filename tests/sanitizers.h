// Which sanitizer the tests are built with, for the few cases that cannot
// run under one.
#pragma once

// ThreadSanitizer runs a signal handler only once the thread calls into the
// C library, and runs code several times slower. A kernel that spins never
// calls the library, so the signal watch cannot park the main thread there
// to run the shutdown; cases that need that, or that need the speed of an
// uninstrumented machine, are left to the other builds.
#if defined(__SANITIZE_THREAD__)
constexpr bool under_thread_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool under_thread_sanitizer = true;
#else
constexpr bool under_thread_sanitizer = false;
#endif
#else
constexpr bool under_thread_sanitizer = false;
#endif
