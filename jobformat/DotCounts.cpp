/*
 * Counts the set bits of a job's raster per plane and band of lines, and keeps the sums as text.
 * CDotCounter::Feed() cuts the incoming bytes at plane line ends, CountPart() drops the padding
 * and adds to the current band, and CountSetBits() does the counting with the fastest method the
 * processor supports. FormatDotCounts() and ParseDotCounts() are a pair: the parser accepts the
 * layout the formatter writes and checks it against the sizes in its header.
 */
#include "DotCounts.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "FileUtil.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// The target attribute and the processor check used below are compiler extensions, so other
// compilers and processors build the portable count alone.
#define DOTS_HAVE_AVX2_PATH 1
#endif

namespace {

constexpr const char* kFileMark = "vantrel-dots 1";

} // namespace

// Negative header sizes become 0, which gives an empty table instead of a huge allocation. 130
// lines with 4 planes give 3 bands and 12 counts.
SDotCounts SDotCounts::ForHeader(const PRNHEADER& header) {
    SDotCounts counts;
    counts.nPlanes = std::max(0, int(header.nColors));
    counts.nLines = std::max<std::int64_t>(0, header.nLines);
    // A pixel is one bit, so a plane line of 10 bytes holds at most 80 pixels. The limit keeps the
    // counter's last byte inside the line even when the header claims a greater width.
    counts.nWidthPixels =
        std::clamp<std::int64_t>(header.nWidthPixels, 0, std::max<std::int64_t>(0, header.nBytesPerLine) * 8);
    counts.vecBands.assign(std::size_t(counts.Bands()) * std::size_t(counts.nPlanes), 0);
    return counts;
}

std::uint64_t SDotCounts::Total(int nPlane) const {
    std::uint64_t n = 0;
    for (std::int64_t b = 0; b < Bands(); ++b)
        n += At(b, nPlane);
    return n;
}

// The range is first cut to the job's lines. For lines [32, 128) of a longer job, band 0 gives
// half of its drops, 32 of 64 lines, and band 1 gives all of them.
double SDotCounts::InLines(int nPlane, std::int64_t nFirst, std::int64_t nEnd) const {
    nFirst = std::max<std::int64_t>(0, nFirst);
    nEnd = std::min(nEnd, nLines);
    double d = 0;
    for (std::int64_t b = nFirst / kDotBandLines; b * kDotBandLines < nEnd; ++b) {
        const std::int64_t nBandFirst = b * kDotBandLines;
        // The last band may be short: with 130 lines band 2 holds 2 lines, and a share of it is
        // taken from 2, not from 64.
        const std::int64_t nBandEnd = std::min(nBandFirst + kDotBandLines, nLines);
        const std::int64_t nCovered = std::min(nEnd, nBandEnd) - std::max(nFirst, nBandFirst);
        // A reversed range such as [10, 5) reaches this with a negative cover and adds nothing.
        if (nCovered <= 0)
            continue;
        const double dCount = double(At(b, nPlane));
        d += nCovered == nBandEnd - nBandFirst ? dCount
                                               : dCount * double(nCovered) / double(nBandEnd - nBandFirst);
    }
    return d;
}

namespace {

// Takes 32 bytes a round, then 8, then single bytes: 45 bytes are one round of 32, one of 8 and 5
// singles.
std::uint64_t CountSetBitsPortable(const std::uint8_t* p, std::size_t n) {
    // Four sums, so the popcounts do not wait for each other.
    std::uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        std::uint64_t w[4];
        // Copying the words out lets p have any alignment. Byte order does not matter to a sum of
        // bits.
        std::memcpy(w, p + i, sizeof w);
        s0 += unsigned(std::popcount(w[0]));
        s1 += unsigned(std::popcount(w[1]));
        s2 += unsigned(std::popcount(w[2]));
        s3 += unsigned(std::popcount(w[3]));
    }
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        s0 += unsigned(std::popcount(w));
    }
    for (; i < n; ++i)
        s1 += unsigned(std::popcount(unsigned(p[i])));
    return s0 + s1 + s2 + s3;
}

#ifdef DOTS_HAVE_AVX2_PATH
// Bits of each nibble looked up 32 bytes at a time; byte sums are widened before they can
// overflow (31 rounds of at most 8).
__attribute__((target("avx2"))) std::uint64_t CountSetBitsAvx2(const std::uint8_t* p, std::size_t n) {
    // Entry i is the number of set bits in i, so 0x0B gives 3. The 16 entries stand twice because
    // the shuffle looks up each 128-bit half in its own half of the table.
    const __m256i lookup = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2,
                                            2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i lowNibbles = _mm256_set1_epi8(0x0F);
    const __m256i zero = _mm256_setzero_si256();
    __m256i total = zero;
    std::size_t i = 0;
    while (i + 32 <= n) {
        // Ends the inner loop at the last whole 32 bytes or after 31 rounds, whichever comes
        // first. 31 rounds reach at most 248 in a byte, while a 32nd could reach 256 and wrap to
        // 0. For n = 1000 this is 992, and 8 bytes are left for the end.
        const std::size_t nEnd = std::min(n - (n - i) % 32, i + 31 * 32);
        __m256i bytes = zero;
        for (; i < nEnd; i += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
            const __m256i lo = _mm256_and_si256(v, lowNibbles);
            // There is no shift for single bytes, so the 16-bit shift pulls in bits of the
            // neighbouring byte, and the mask removes them.
            const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), lowNibbles);
            bytes = _mm256_add_epi8(
                bytes, _mm256_add_epi8(_mm256_shuffle_epi8(lookup, lo), _mm256_shuffle_epi8(lookup, hi)));
        }
        // The sum of differences from zero adds up each group of 8 bytes into its own 64-bit lane.
        total = _mm256_add_epi64(total, _mm256_sad_epu8(bytes, zero));
    }
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), total);
    // The portable count takes the fewer than 32 bytes left over, so nothing is read past the end.
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] + CountSetBitsPortable(p + i, n - i);
}
#endif

} // namespace

std::uint64_t CountSetBits(const std::uint8_t* p, std::size_t n) {
#ifdef DOTS_HAVE_AVX2_PATH
    // The processor is asked once, at the first call.
    static const bool bAvx2 = __builtin_cpu_supports("avx2");
    if (bAvx2)
        return CountSetBitsAvx2(p, n);
#endif
    return CountSetBitsPortable(p, n);
}

std::uint64_t CountSetBitsWithoutVectors(const std::uint8_t* p, std::size_t n) {
    return CountSetBitsPortable(p, n);
}

// The other members are worked out from m_counts, so it must stay declared first. A width of 13
// pixels gives 1 full byte and the mask 0xFF00 >> 5 = 0x7F8, cut to 0xF8: the five high bits, as
// the leftmost pixel is the highest bit. A width that divides by 8 gives mask 0, meaning no
// partial byte.
CDotCounter::CDotCounter(const PRNHEADER& header)
    : m_counts(SDotCounts::ForHeader(header)),
      m_nBytesPerLine(std::max<std::int64_t>(0, header.nBytesPerLine)),
      m_nFullBytes(m_counts.nWidthPixels / 8),
      m_nLastMask(std::uint8_t((0xFF00u >> (m_counts.nWidthPixels % 8)) & 0xFFu)) {}

// p points at byte nFromByte of the current plane line, and the piece must not run past that
// line's end. Feed() sees to both.
void CDotCounter::CountPart(const std::uint8_t* p, std::int64_t nFromByte, std::int64_t n) {
    std::uint64_t nSet = 0;
    const std::int64_t nFullEnd = std::min(nFromByte + n, m_nFullBytes);
    if (nFullEnd > nFromByte)
        nSet += CountSetBits(p, std::size_t(nFullEnd - nFromByte));
    // Only the piece that holds the partial byte counts it. With 20 pixels in 4 bytes, a piece of
    // bytes 0 and 1 counts both whole; the next piece counts the high half of byte 2 and ignores
    // byte 3.
    if (m_nLastMask != 0 && m_nFullBytes >= nFromByte && m_nFullBytes < nFromByte + n)
        nSet += unsigned(std::popcount(unsigned(p[m_nFullBytes - nFromByte] & m_nLastMask)));
    m_counts.At(m_nLine / kDotBandLines, m_nPlane) += nSet;
}

// The raster runs plane by plane within a line, then line by line. The position is kept between
// calls, so a piece may end in the middle of a plane line.
void CDotCounter::Feed(const std::uint8_t* p, std::size_t n) {
    // With no bytes per line the loop below would take 0 bytes each time and never end, and with
    // no planes there is no count to add to.
    if (m_nBytesPerLine <= 0 || m_counts.nPlanes <= 0)
        return;
    // Stopping at the last line also keeps CountPart() from indexing past the last band.
    while (n > 0 && !IsComplete()) {
        const std::int64_t nTake = std::min<std::int64_t>(std::int64_t(n), m_nBytesPerLine - m_nByteInPlane);
        CountPart(p, m_nByteInPlane, nTake);
        p += nTake;
        n -= std::size_t(nTake);
        m_nByteInPlane += nTake;
        if (m_nByteInPlane == m_nBytesPerLine) {
            m_nByteInPlane = 0;
            if (++m_nPlane == m_counts.nPlanes) {
                m_nPlane = 0;
                ++m_nLine;
            }
        }
    }
}

std::string FormatDotCounts(const SDotCounts& counts) {
    std::string s = kFileMark;
    s += "\nplanes " + std::to_string(counts.nPlanes) + "\nlines " + std::to_string(counts.nLines) +
         "\nwidth " + std::to_string(counts.nWidthPixels) + "\n";
    s.reserve(s.size() + counts.vecBands.size() * 8);
    for (std::int64_t b = 0; b < counts.Bands(); ++b) {
        for (int k = 0; k < counts.nPlanes; ++k) {
            if (k > 0)
                s += ' ';
            s += std::to_string(counts.At(b, k));
        }
        s += '\n';
    }
    return s + "end\n"; // a file cut anywhere lacks it
}

Result<SDotCounts> ParseDotCounts(const std::string& strText) {
    using R = Result<SDotCounts>;
    // Read on the window thread at the end of every run: tokens are taken from the text as it
    // is, without a stream.
    std::string_view rest(strText);
    // Gives the next token as a view into strText, or an empty view at the end of the text.
    const auto next = [&]() -> std::string_view {
        const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        std::size_t i = 0;
        while (i < rest.size() && isSpace(rest[i]))
            ++i;
        std::size_t j = i;
        while (j < rest.size() && !isSpace(rest[j]))
            ++j;
        const std::string_view token = rest.substr(i, j - i);
        rest.remove_prefix(j);
        return token;
    };
    // The whole token has to be a number, so "12x" is refused. A "-1" fails for the unsigned
    // counts but parses for the signed header fields, which is why their ranges are checked
    // afterwards.
    const auto number = [](std::string_view token, auto& n) {
        const auto [pEnd, ec] = std::from_chars(token.data(), token.data() + token.size(), n);
        return !token.empty() && ec == std::errc() && pEnd == token.data() + token.size();
    };
    const std::size_t nEol = rest.find('\n');
    if (rest.substr(0, nEol) != kFileMark)
        return R::Fail("not a dot counts file");
    // Without a line break nEol is npos, and adding 1 would wrap to 0 and leave the mark in place.
    rest.remove_prefix(nEol == std::string_view::npos ? rest.size() : nEol + 1);
    SDotCounts counts;
    // The order matters: each call of next() consumes a token, and && runs them from left to
    // right.
    const bool bHeader = next() == "planes" && number(next(), counts.nPlanes) && next() == "lines" &&
                         number(next(), counts.nLines) && next() == "width" &&
                         number(next(), counts.nWidthPixels);
    // A sane job has at most a few planes and 2^31 lines; anything else is a damaged file.
    if (!bHeader || counts.nPlanes < 1 || counts.nPlanes > 64 || counts.nLines < 0 ||
        counts.nLines > 0x7FFFFFFF || counts.nWidthPixels < 0)
        return R::Fail("damaged dot counts header");
    // Every count takes at least two characters: a damaged header cannot make us allocate more
    // than the file could hold.
    const std::size_t nCounts = std::size_t(counts.Bands()) * std::size_t(counts.nPlanes);
    // The header's limits keep the product in bounds: 2^31 - 1 lines make 2^25 bands, and 64
    // planes then 2^31 counts.
    if (nCounts > strText.size() / 2)
        return R::Fail("dot counts end early");
    counts.vecBands.resize(nCounts);
    for (std::uint64_t& n : counts.vecBands) {
        const std::string_view token = next();
        if (token.empty())
            return R::Fail("dot counts end early");
        if (!number(token, n))
            return R::Fail("damaged dot count '" + std::string(token) + "'");
    }
    // A file cut inside its last count would still parse, 1234 reading as 12, and only the absent
    // "end" gives it away. White space may follow "end", but no other token.
    if (next() != "end" || !next().empty())
        return R::Fail("dot counts do not end as written");
    return R(std::move(counts));
}

Status WriteDotCountsFile(const std::string& strPath, const SDotCounts& counts) {
    return WriteFileAtomically(strPath, FormatDotCounts(counts));
}

Result<SDotCounts> ReadDotCountsFile(const std::string& strPath) {
    auto text = ReadWholeFile(strPath);
    if (!text)
        return Result<SDotCounts>::Fail(text.Error());
    // Parse errors do not know the file, so the path is put in front of them here.
    auto counts = ParseDotCounts(*text);
    if (!counts)
        return Result<SDotCounts>::Fail(strPath + ": " + counts.Error());
    return counts;
}
