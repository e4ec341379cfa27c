#pragma once
// What one viewer of the status page may hold of the console: sizes, times and connections.
// The defaults are the page's; tests shorten the times.
#include <cstddef>
#include <cstdint>

struct SHttpLimits {
    std::size_t nMaxHeadBytes = 16 * 1024; // request line and header fields, blank line included
    std::uint64_t nMaxBodyBytes = 4096;    // the JSON of a command; an upload streams its body
    int nRequestMs = 10'000;               // from a request's first byte to its last
    int nIdleMs = 30'000;                  // with nothing asked and nothing owed
    int nMaxConnections = 256;             // the oldest idle one makes room for a new one
    int nMaxQueued = 4;                    // complete requests read ahead of the answer
};
