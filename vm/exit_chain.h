// The exit chain: the shutdown steps, run newest first, each exactly once.
#pragma once

#include <vector>

struct Machine;
using ShutdownStep = void (*)(Machine&);

struct ExitChain {
  std::vector<ShutdownStep> steps;
};

inline void exit_chain_register(ExitChain& chain, ShutdownStep step) { chain.steps.push_back(step); }

// Pops and runs the steps newest first. A step that itself ends in a run-time
// error finds the rest of the chain still registered, so every step runs once.
inline void exit_chain_run(ExitChain& chain, Machine& m) {
  while (!chain.steps.empty()) {
    ShutdownStep step = chain.steps.back();
    chain.steps.pop_back();
    step(m);
  }
}
