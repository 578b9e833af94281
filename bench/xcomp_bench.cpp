// Compile time of a generated kernel-sized source (about 16 KiB with a few
// hundred definitions and macros), reader to listing, without file I/O.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "xcomp/driver.h"
#include "xcomp/listing.h"

namespace {

std::string generated_source() {
  std::string s =
      "( generated ) 10 FELD $CCODES 1 RCODE 1bliteral 2 RCODE 2bliteral 3 RCODE jump "
      "4 RCODE bronz 5 RCODE RET #40 #41 #42 ' 2bliteral ' 1bliteral 8 5 !FK\n"
      ":MACRO JA? bronz HIER H2INC ;MACRO :MACRO DANN HIER VERT ! ;MACRO\n";
  // Primitives P0 to P39 take codes 6 to 45, following on from codes 1 to 5 in the text above.
  for (int i = 0; i < 40; ++i) s += std::to_string(6 + i) + " RCODE P" + std::to_string(i) + "\n";
  // The modulo keeps both primitive indices within the 40 declared above. Macro 7, for instance,
  // becomes ":MACRO M7 P7 7 JA? P9 DANN ;MACRO", as 7 * 7 = 49 leaves 9.
  for (int i = 0; i < 120; ++i) {
    const std::string n = std::to_string(i);
    s += ":MACRO M" + n + " P" + std::to_string(i % 40) + " " + std::to_string(i) + " JA? P" +
         std::to_string((i * 7) % 40) + " DANN ;MACRO\n";
  }
  // Every word after W0 refers to the one before it, so a name is defined before its use. W41 is
  // built from P1, W40, M41 and the number 3977; the largest number, 259 * 97 = 25123, still fits
  // in 16 bits.
  for (int i = 0; i < 260; ++i) {
    const std::string n = std::to_string(i);
    s += ": W" + n + " P" + std::to_string(i % 40) + (i > 0 ? " W" + std::to_string(i - 1) : "") +
         " M" + std::to_string(i % 120) + " " + std::to_string(i * 97) + " RET A> ( word " + n +
         " )\n";
  }
  return s;
}

void BM_CompileKernelSource(benchmark::State& state) {
  // Built once ahead of the timed loop, so the string work is not measured.
  const std::string source = generated_source();
  for (auto _ : state) {
    // A new Compiler for each pass keeps the definitions of one compilation out of the next.
    auto c = std::make_unique<Compiler>();
    reader_start(c->reader, source);
    Outputs out;
    if (!compile_source(*c) || !build_outputs(*c, out)) state.SkipWithError(c->failure.c_str());
    benchmark::DoNotOptimize(out.log.data());
  }
  state.counters["source_bytes"] = static_cast<double>(source.size());
}
BENCHMARK(BM_CompileKernelSource)->Unit(benchmark::kMillisecond);

}  // namespace

// --write-source=FILE writes the generated source, to time the program on it.
int main(int argc, char** argv) {
  const std::string_view flag = "--write-source=";
  // The switch counts only as the sole argument; otherwise the arguments go to the benchmark
  // library.
  if (argc == 2 && std::string_view(argv[1]).substr(0, flag.size()) == flag) {
    std::ofstream(argv[1] + flag.size(), std::ios::binary) << generated_source();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
