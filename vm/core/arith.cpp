// Extended arithmetic: 32-bit multiply, divide, add and subtract, and the
// vector transforms that stand in for a CORDIC unit. Double-length numbers
// are two cells, the low word deeper in the stack.
#include <cmath>
#include <cstdint>
#include <numbers>

#include "vm/core/primitives.h"
#include "vm/machine.h"

namespace {

std::uint32_t pop_double(Image& im) {
  std::uint32_t hi = ps_pop(im);
  std::uint32_t lo = ps_pop(im);
  return hi << 16 | lo;
}

void push_double(Image& im, std::uint32_t d) {
  ps_push(im, static_cast<Cell>(d));
  ps_push(im, static_cast<Cell>(d >> 16));
}

constexpr double angle_units = 10430.38;  // per radian: a full turn is 65536
constexpr double cordic_gain = 1.6468;
constexpr double pi = std::numbers::pi;

// The angle of (b, a), in [0, 2 pi) except on the y axis, where it is
// +pi/2 or -pi/2 as a CORDIC unit leaves it.
double vector_angle(double a, double b) {
  if (b == 0) return a >= 0 ? pi / 2 : -pi / 2;
  double t = std::atan(a / b);
  if (b < 0) t += pi;
  if (t < 0) t += 2 * pi;
  return t;
}

// Rounds half up and keeps the low 16 bits, so results outside the cell range wrap.
Cell to_cell(double v) { return static_cast<Cell>(static_cast<std::uint32_t>(static_cast<std::int32_t>(v + 0.5))); }

struct Transform {
  double z, x, y;  // angle and vector, in radians and units of angle_units
};

// Pops ( z x y t ): t is ignored, the rest are signed cells.
Transform pop_transform(Image& im) {
  ps_pop(im);
  double y = static_cast<std::int16_t>(ps_pop(im)) / angle_units;
  double x = static_cast<std::int16_t>(ps_pop(im)) / angle_units;
  double z = static_cast<std::int16_t>(ps_pop(im)) / angle_units;
  return {z, x, y};
}

}  // namespace

void prim_add32(Machine& m) {
  std::uint32_t b = pop_double(m.image);
  std::uint32_t a = pop_double(m.image);
  push_double(m.image, a + b);
}

void prim_sub32(Machine& m) {
  std::uint32_t b = pop_double(m.image);
  std::uint32_t a = pop_double(m.image);
  push_double(m.image, a - b);
}

void prim_umul(Machine& m) {
  std::uint32_t b = ps_pop(m.image);
  std::uint32_t a = ps_pop(m.image);
  push_double(m.image, a * b);
}

void prim_udiv(Machine& m) {
  std::uint32_t d = ps_pop(m.image);
  std::uint32_t n = pop_double(m.image);
  // Division by zero and a quotient beyond one cell both saturate.
  std::uint32_t q = 0xFFFF, r = 0;
  if (d != 0 && n / d <= 0xFFFF) {
    q = n / d;
    r = n - q * d;
  }
  ps_push(m.image, static_cast<Cell>(q));
  ps_push(m.image, static_cast<Cell>(r));
}

void prim_rotation_transform(Machine& m) {
  Transform t = pop_transform(m.image);
  double r = std::sqrt(t.y * t.y + t.x * t.x);
  double theta = vector_angle(t.y, t.x) + t.z;
  ps_push(m.image, 0);
  ps_push(m.image, to_cell(cordic_gain * r * std::cos(theta) * angle_units));
  ps_push(m.image, to_cell(cordic_gain * r * std::sin(theta) * angle_units));
}

void prim_vector_transform(Machine& m) {
  Transform t = pop_transform(m.image);
  double theta = vector_angle(t.y, t.x) + t.z;
  double length = std::sqrt(t.x * t.x + t.y * t.y) * cordic_gain;
  ps_push(m.image, to_cell(angle_units * theta));
  ps_push(m.image, to_cell(angle_units * length));
  ps_push(m.image, 0);
}
