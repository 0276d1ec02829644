#pragma once
// What the fuzz targets share: a check that ends the run with a message when a property of a
// parser does not hold (libFuzzer then keeps the input that broke it).
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition);  \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

inline bool HasByte(const std::string &text, char c)
{
    return text.find(c) != std::string::npos;
}
