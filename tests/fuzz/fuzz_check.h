#pragma once
// The invariant check of the fuzz targets: a broken invariant names itself
// and aborts, so both the plain driver and libFuzzer stop at that input and
// keep it.
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond, ...)                                                      \
    do {                                                                           \
        if (!(cond)) {                                                             \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n  ", __FILE__,      \
                         __LINE__, #cond);                                         \
            std::fprintf(stderr, __VA_ARGS__);                                     \
            std::fprintf(stderr, "\n");                                            \
            std::abort();                                                          \
        }                                                                          \
    } while (0)
