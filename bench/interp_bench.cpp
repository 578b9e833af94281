// The counted loop whose body is the loop index, add and the loop end
// (codes 23, 15, 40), 10000 x 30000 = 300 million passes, in NOBIOS mode.
// The kernel image is built in-process; a free code stops the machine.
#include <benchmark/benchmark.h>

#include <chrono>

#include "vm/core/primitives.h"
#include "vm/host/startup.h"
#include "vm/machine.h"

namespace {

constexpr int stop_code = 200;
constexpr Cell outer = 10000, inner = 30000;

Addr word_of(int code) { return static_cast<Addr>(0x2000 + 2 * code); }

void stop_machine(Machine& m) { m.interp.stop_requested = true; }

void bind_bench_codes(CodeTable& t) {
  bind_core_codes(t);
  t[stop_code] = stop_machine;
}

struct Assembler {
  Image& im;
  Addr here;
  void cell(Cell w) {
    image_store_word(im, here, w);
    here = static_cast<Addr>(here + 2);
  }
  void op(int code) { cell(word_of(code)); }
};

void build_kernel(Machine& m) {
  for (int c = 0; c < 256; ++c) image_store_word(m.image, word_of(c), static_cast<Cell>(c));
  Assembler a{m.image, BOOT_ADDR};
  a.op(10), a.cell(0);  // the sum
  a.op(10), a.cell(0), a.op(10), a.cell(outer - 1);
  a.op(39);
  Addr outer_entry = a.here;
  a.cell(0);  // patched: address of the outer loop end's inline cell
  Addr outer_body = a.here;
  a.op(10), a.cell(0), a.op(10), a.cell(inner - 1);
  a.op(39);
  Addr inner_entry = a.here;
  a.cell(0);
  Addr inner_body = a.here;
  a.op(23), a.op(15);
  a.op(40);
  image_store_word(m.image, inner_entry, a.here);
  a.cell(inner_body);
  a.op(40);
  image_store_word(m.image, outer_entry, a.here);
  a.cell(outer_body);
  a.op(stop_code);
}

void BM_CountedLoop(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    OwnedMachine owner = wired_machine(in_process_wiring("NOBIOS=TRUE\r\n"));
    Machine& m = *owner;
    build_kernel(m);
    fill_code_table(m.interp.code_table, bind_bench_codes);
    for (auto& s : m.interp.tick_services) s = no_tick_service;
    m.interp.ip = BOOT_ADDR;
    state.ResumeTiming();
    run_interpreter(m);
    // The sum of the indices 0..29999, 10000 times, modulo 65536.
    Cell expected = static_cast<Cell>(std::uint64_t{inner - 1} * inner / 2 * outer);
    if (image_read_word(m.image, m.image.ps) != expected) state.SkipWithError("the loop computed a wrong sum");
  }
  double passes = double(outer) * inner;
  state.counters["ns_per_pass"] =
      benchmark::Counter(passes * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["primitives_per_s"] = benchmark::Counter(passes * 3, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CountedLoop)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
