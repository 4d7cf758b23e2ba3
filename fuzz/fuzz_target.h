// What every fuzz target begins with: the entry point libFuzzer (or replay_main.cpp, over the
// committed corpus) calls with each input, and the check that stops the run where a promise does
// not hold, so that the input that broke it is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace cmdlookup::fuzz {

// Aborts when `condition` fails, naming `what` on standard error when given.
inline void Require(bool condition, const char* what = nullptr) {
    if (!condition) {
        if (what != nullptr) {
            std::fprintf(stderr, "fuzz check failed: %s\n", what);
        }
        std::abort();
    }
}

}  // namespace cmdlookup::fuzz
