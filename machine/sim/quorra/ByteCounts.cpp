#include "ByteCounts.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define QUORRA_HAS_AVX2_PATH 1
#endif

namespace {

constexpr std::uint8_t g_popcount8[256] = {
#define Q_B2(n) n, n + 1, n + 1, n + 2
#define Q_B4(n) Q_B2(n), Q_B2(n + 1), Q_B2(n + 1), Q_B2(n + 2)
#define Q_B6(n) Q_B4(n), Q_B4(n + 1), Q_B4(n + 1), Q_B4(n + 2)
    Q_B6(0), Q_B6(1), Q_B6(1), Q_B6(2)
#undef Q_B6
#undef Q_B4
#undef Q_B2
};

std::uint64_t AddByteCountsPlain(const std::uint8_t* p, std::size_t nStride, int nLines, std::size_t nBytes,
                                 const std::uint8_t* pMaskA, const std::uint8_t* pMaskB, std::uint16_t* pA,
                                 std::uint16_t* pB) {
    std::uint64_t nTotal = 0;
    for (int l = 0; l < nLines; ++l, p += nStride)
        for (std::size_t i = 0; i < nBytes; ++i) {
            const unsigned nA = g_popcount8[p[i] & pMaskA[i]], nB = g_popcount8[p[i] & pMaskB[i]];
            pA[i] = std::uint16_t(pA[i] + nA);
            pB[i] = std::uint16_t(pB[i] + nB);
            nTotal += nA + nB;
        }
    return nTotal;
}

#ifdef QUORRA_HAS_AVX2_PATH
// The set bits of each byte: two nibbles looked up in a 16-entry table.
__attribute__((target("avx2"))) inline __m256i PopcountBytes(__m256i v) {
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, //
                                           0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i lo = _mm256_and_si256(v, nibble);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
    return _mm256_add_epi8(_mm256_shuffle_epi8(table, lo), _mm256_shuffle_epi8(table, hi));
}

__attribute__((target("avx2"))) inline __m256i Load(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Per byte, the sum over the bit planes of their masked bits times their weight (1, 2, ... 16):
// the lines' count, at most 8 x 31.
__attribute__((target("avx2"))) inline __m256i WeightedCount(__m256i s0, __m256i s1, __m256i s2, __m256i s3,
                                                             __m256i s4, __m256i mask) {
    __m256i n = PopcountBytes(_mm256_and_si256(s4, mask));
    n = _mm256_add_epi8(_mm256_add_epi8(n, n), PopcountBytes(_mm256_and_si256(s3, mask)));
    n = _mm256_add_epi8(_mm256_add_epi8(n, n), PopcountBytes(_mm256_and_si256(s2, mask)));
    n = _mm256_add_epi8(_mm256_add_epi8(n, n), PopcountBytes(_mm256_and_si256(s1, mask)));
    return _mm256_add_epi8(_mm256_add_epi8(n, n), PopcountBytes(_mm256_and_si256(s0, mask)));
}

// The sum of three bits per pixel: the carry (weight two) and the ones.
__attribute__((target("avx2"))) inline void AddThree(__m256i a, __m256i b, __m256i c, __m256i& carry,
                                                     __m256i& ones) {
    const __m256i u = _mm256_xor_si256(a, b);
    carry = _mm256_or_si256(_mm256_and_si256(a, b), _mm256_and_si256(u, c));
    ones = _mm256_xor_si256(u, c);
}

// A carry of weight four into the planes of weight four, eight and sixteen.
__attribute__((target("avx2"))) inline void RippleFrom2(__m256i carry, __m256i& s2, __m256i& s3,
                                                        __m256i& s4) {
    const __m256i c3 = _mm256_and_si256(s2, carry);
    s2 = _mm256_xor_si256(s2, carry);
    const __m256i c4 = _mm256_and_si256(s3, c3);
    s3 = _mm256_xor_si256(s3, c3);
    s4 = _mm256_xor_si256(s4, c4);
}

// p[0..31] += the 32 byte counts, each widened to 16 bits.
__attribute__((target("avx2"))) inline void AddWidened(std::uint16_t* p, __m256i counts) {
    auto* pLow = reinterpret_cast<__m256i*>(p);
    auto* pHigh = reinterpret_cast<__m256i*>(p + 16);
    const __m256i low = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(counts));
    const __m256i high = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(counts, 1));
    _mm256_storeu_si256(pLow, _mm256_add_epi16(_mm256_loadu_si256(pLow), low));
    _mm256_storeu_si256(pHigh, _mm256_add_epi16(_mm256_loadu_si256(pHigh), high));
}

__attribute__((target("avx2"))) std::uint64_t AddByteCountsAvx2(const std::uint8_t* p, std::size_t nStride,
                                                                int nLines, std::size_t nBytes,
                                                                const std::uint8_t* pMaskA,
                                                                const std::uint8_t* pMaskB, std::uint16_t* pA,
                                                                std::uint16_t* pB) {
    std::size_t i = 0;
    __m256i total = _mm256_setzero_si256(); // four 64-bit sums
    for (; i + 32 <= nBytes; i += 32) {
        // Bit planes of a 5-bit count per pixel, s0 the ones.
        __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0, s4 = s0;
        const std::uint8_t* pLine = p + i;
        int l = 0;
        for (; l <= nLines - 4; l += 4, pLine += 4 * nStride) {
            // Four lines: their ones into s0 and two carries of weight two, these into s1 and
            // one carry of weight four, which ripples up.
            __m256i twosA, twosB, fours;
            AddThree(s0, Load(pLine), Load(pLine + nStride), twosA, s0);
            AddThree(s0, Load(pLine + 2 * nStride), Load(pLine + 3 * nStride), twosB, s0);
            AddThree(s1, twosA, twosB, fours, s1);
            RippleFrom2(fours, s2, s3, s4);
        }
        for (; l < nLines; ++l, pLine += nStride) {
            const __m256i a = Load(pLine);
            const __m256i carry = _mm256_and_si256(s0, a);
            s0 = _mm256_xor_si256(s0, a);
            const __m256i next = _mm256_and_si256(s1, carry);
            s1 = _mm256_xor_si256(s1, carry);
            RippleFrom2(next, s2, s3, s4);
        }
        const __m256i a = WeightedCount(s0, s1, s2, s3, s4, Load(pMaskA + i));
        const __m256i b = WeightedCount(s0, s1, s2, s3, s4, Load(pMaskB + i));
        AddWidened(pA + i, a);
        AddWidened(pB + i, b);
        const __m256i zero = _mm256_setzero_si256();
        total = _mm256_add_epi64(total, _mm256_add_epi64(_mm256_sad_epu8(a, zero), _mm256_sad_epu8(b, zero)));
    }
    alignas(32) std::uint64_t sums[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums), total);
    return sums[0] + sums[1] + sums[2] + sums[3] +
           AddByteCountsPlain(p + i, nStride, nLines, nBytes - i, pMaskA + i, pMaskB + i, pA + i, pB + i);
}

#define QUORRA_AVX512 __attribute__((target("avx512f,avx512bw,avx512bitalg")))

QUORRA_AVX512 inline __m512i Load512(const std::uint8_t* p) {
    return _mm512_loadu_si512(p);
}

// Per byte, the masked bit planes' counts times their weights, as WeightedCount.
QUORRA_AVX512 inline __m512i WeightedCount512(__m512i s0, __m512i s1, __m512i s2, __m512i s3, __m512i s4,
                                              __m512i mask) {
    __m512i n = _mm512_popcnt_epi8(_mm512_and_si512(s4, mask));
    n = _mm512_add_epi8(_mm512_add_epi8(n, n), _mm512_popcnt_epi8(_mm512_and_si512(s3, mask)));
    n = _mm512_add_epi8(_mm512_add_epi8(n, n), _mm512_popcnt_epi8(_mm512_and_si512(s2, mask)));
    n = _mm512_add_epi8(_mm512_add_epi8(n, n), _mm512_popcnt_epi8(_mm512_and_si512(s1, mask)));
    return _mm512_add_epi8(_mm512_add_epi8(n, n), _mm512_popcnt_epi8(_mm512_and_si512(s0, mask)));
}

QUORRA_AVX512 inline void AddWidened512(std::uint16_t* p, __m512i counts) {
    const __m512i low = _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xF, counts, 0));
    const __m512i high = _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xF, counts, 1));
    _mm512_storeu_si512(p, _mm512_add_epi16(_mm512_loadu_si512(p), low));
    _mm512_storeu_si512(p + 32, _mm512_add_epi16(_mm512_loadu_si512(p + 32), high));
}

// sum = the bits of sum + a + b, one plane's weight; carry = those of twice that weight.
QUORRA_AVX512 inline void Add512(__m512i& sum, __m512i a, __m512i b, __m512i& carry) {
    // Truth tables of _mm512_ternarylogic_epi64(x, y, z): its carry and its sum bit.
    constexpr int kMajority = 0xE8, kXor3 = 0x96;
    carry = _mm512_ternarylogic_epi64(sum, a, b, kMajority);
    sum = _mm512_ternarylogic_epi64(sum, a, b, kXor3);
}

// A carry of weight two into the planes of weight two to sixteen.
QUORRA_AVX512 inline void Ripple512(__m512i carry, __m512i& s1, __m512i& s2, __m512i& s3, __m512i& s4) {
    const __m512i fours = _mm512_and_si512(s1, carry);
    s1 = _mm512_xor_si512(s1, carry);
    const __m512i eights = _mm512_and_si512(s2, fours);
    s2 = _mm512_xor_si512(s2, fours);
    const __m512i sixteens = _mm512_and_si512(s3, eights);
    s3 = _mm512_xor_si512(s3, eights);
    s4 = _mm512_xor_si512(s4, sixteens);
}

// The same 64 bytes at a time, where the processor also counts the bits of bytes itself
// (AVX-512 BITALG): three-input logic for the carries, one popcount a bit plane.
QUORRA_AVX512 std::uint64_t AddByteCountsAvx512(const std::uint8_t* p, std::size_t nStride, int nLines,
                                                std::size_t nBytes, const std::uint8_t* pMaskA,
                                                const std::uint8_t* pMaskB, std::uint16_t* pA,
                                                std::uint16_t* pB) {
    std::size_t i = 0;
    __m512i total = _mm512_setzero_si512();
    for (; i + 64 <= nBytes; i += 64) {
        __m512i s0 = _mm512_setzero_si512(), s1 = s0, s2 = s0, s3 = s0, s4 = s0;
        const std::uint8_t* pLine = p + i;
        int l = 0;
        // Eight lines at a time as a tree of carry-save adders: each pair of lines into the ones,
        // each pair of their carries into the twos, the fours' pair into the eights, and only
        // the eights' carry ripples on.
        for (; l <= nLines - 8; l += 8, pLine += 8 * nStride) {
            __m512i twosA, twosB, foursA, foursB, eights;
            Add512(s0, Load512(pLine), Load512(pLine + nStride), twosA);
            Add512(s0, Load512(pLine + 2 * nStride), Load512(pLine + 3 * nStride), twosB);
            Add512(s1, twosA, twosB, foursA);
            Add512(s0, Load512(pLine + 4 * nStride), Load512(pLine + 5 * nStride), twosA);
            Add512(s0, Load512(pLine + 6 * nStride), Load512(pLine + 7 * nStride), twosB);
            Add512(s1, twosA, twosB, foursB);
            Add512(s2, foursA, foursB, eights);
            const __m512i sixteens = _mm512_and_si512(s3, eights);
            s3 = _mm512_xor_si512(s3, eights);
            s4 = _mm512_xor_si512(s4, sixteens);
        }
        for (; l <= nLines - 2; l += 2, pLine += 2 * nStride) {
            // Two lines and the ones: new ones and a carry of weight two, which ripples up.
            __m512i twos;
            Add512(s0, Load512(pLine), Load512(pLine + nStride), twos);
            Ripple512(twos, s1, s2, s3, s4);
        }
        if (l < nLines) {
            const __m512i a = Load512(pLine);
            const __m512i twos = _mm512_and_si512(s0, a);
            s0 = _mm512_xor_si512(s0, a);
            Ripple512(twos, s1, s2, s3, s4);
        }
        const __m512i a = WeightedCount512(s0, s1, s2, s3, s4, Load512(pMaskA + i));
        const __m512i b = WeightedCount512(s0, s1, s2, s3, s4, Load512(pMaskB + i));
        AddWidened512(pA + i, a);
        AddWidened512(pB + i, b);
        const __m512i zero = _mm512_setzero_si512();
        total = _mm512_add_epi64(total, _mm512_add_epi64(_mm512_sad_epu8(a, zero), _mm512_sad_epu8(b, zero)));
    }
    alignas(64) std::uint64_t sums[8];
    _mm512_store_si512(sums, total);
    return sums[0] + sums[1] + sums[2] + sums[3] + sums[4] + sums[5] + sums[6] + sums[7] +
           AddByteCountsAvx2(p + i, nStride, nLines, nBytes - i, pMaskA + i, pMaskB + i, pA + i, pB + i);
}
#endif

} // namespace

bool HasByteCountPath(EByteCountPath ePath) {
#ifdef QUORRA_HAS_AVX2_PATH
    static const bool bAvx2 = __builtin_cpu_supports("avx2");
    static const bool bAvx512 = bAvx2 && __builtin_cpu_supports("avx512f") &&
                                __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512bitalg");
    switch (ePath) {
    case EByteCountPath::Plain:
        return true;
    case EByteCountPath::Avx2:
        return bAvx2;
    case EByteCountPath::Avx512:
        return bAvx512;
    }
    return false;
#else
    return ePath == EByteCountPath::Plain;
#endif
}

bool HasVectorByteCounts() {
    return HasByteCountPath(EByteCountPath::Avx2);
}

std::uint64_t AddByteCountsOn(EByteCountPath ePath, const std::uint8_t* p, std::size_t nStride, int nLines,
                              std::size_t nBytes, const std::uint8_t* pMaskA, const std::uint8_t* pMaskB,
                              std::uint16_t* pA, std::uint16_t* pB) {
#ifdef QUORRA_HAS_AVX2_PATH
    if (ePath == EByteCountPath::Avx512 && HasByteCountPath(ePath))
        return AddByteCountsAvx512(p, nStride, nLines, nBytes, pMaskA, pMaskB, pA, pB);
    if (ePath != EByteCountPath::Plain && HasByteCountPath(EByteCountPath::Avx2))
        return AddByteCountsAvx2(p, nStride, nLines, nBytes, pMaskA, pMaskB, pA, pB);
#endif
    return AddByteCountsPlain(p, nStride, nLines, nBytes, pMaskA, pMaskB, pA, pB);
}

std::uint64_t AddByteCounts(const std::uint8_t* p, std::size_t nStride, int nLines, std::size_t nBytes,
                            const std::uint8_t* pMaskA, const std::uint8_t* pMaskB, std::uint16_t* pA,
                            std::uint16_t* pB) {
    static const EByteCountPath eBest = HasByteCountPath(EByteCountPath::Avx512) ? EByteCountPath::Avx512
                                        : HasByteCountPath(EByteCountPath::Avx2) ? EByteCountPath::Avx2
                                                                                 : EByteCountPath::Plain;
    return AddByteCountsOn(eBest, p, nStride, nLines, nBytes, pMaskA, pMaskB, pA, pB);
}
