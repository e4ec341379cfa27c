#pragma once
// Counting the set bits of whole plane lines byte by byte into 16-bit counters, for lines whose
// output columns are at least a few bytes wide: each byte's bits belong to at most two columns,
// whose parts two masks select. Summed into the columns once per output row, so the counting
// itself never waits on a column's counter. With AVX2 (looked up at run time, so the build runs
// on any x86-64) 32 bytes at a time; without it the caller counts lines its own way.
#include <cstddef>
#include <cstdint>

// The most lines of one call (their counts are five bits a pixel on the way).
inline constexpr int kMaxByteCountBatch = 31;
// The most lines whose counts the 16-bit counters hold (8 bits a byte each time).
inline constexpr int kMaxByteCountLines = 8191;

// Whether AddByteCounts goes 32 bytes at a time (or more) on this processor.
bool HasVectorByteCounts();
// The ways of counting, the widest this processor has taken by AddByteCounts: byte by byte,
// 32 bytes at a time (AVX2), 64 at a time (AVX-512 with its own bit counts).
enum class EByteCountPath { Plain, Avx2, Avx512 };
bool HasByteCountPath(EByteCountPath ePath);

// For nLines lines (at most kMaxByteCountBatch) of nBytes each, the first at p, the next
// nStride bytes on, and for i in [0, nBytes): pA[i] += the set bits of line[i] & pMaskA[i] over
// the lines, pB[i] += those of line[i] & pMaskB[i]. The lines of a 32-byte block are first added
// bit by bit into five bit planes of counts, so each block's bits are counted once for them all.
// Returns the bits added, A and B together.
std::uint64_t AddByteCounts(const std::uint8_t* p, std::size_t nStride, int nLines, std::size_t nBytes,
                            const std::uint8_t* pMaskA, const std::uint8_t* pMaskB, std::uint16_t* pA,
                            std::uint16_t* pB);
// The same on that path (a narrower one where the processor lacks it), to check each against the
// plain one.
std::uint64_t AddByteCountsOn(EByteCountPath ePath, const std::uint8_t* p, std::size_t nStride, int nLines,
                              std::size_t nBytes, const std::uint8_t* pMaskA, const std::uint8_t* pMaskB,
                              std::uint16_t* pA, std::uint16_t* pB);
