// Time as the device models take it: nanoseconds on the host's monotonic
// clock, passed in by whoever drives them (a host backend, or a test).
#pragma once

#include <cstdint>

using Nanos = std::int64_t;
