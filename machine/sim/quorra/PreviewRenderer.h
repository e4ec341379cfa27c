#pragma once
// Renders a job's raster into a small colour picture: each output pixel is the ink coverage of
// its block of source pixels, per ink, mixed subtractively on white. Reads with bounded buffers
// and keeps only the counts of the output row being built, whatever the job's size.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DotCounts.h"
#include "PrnHeader.h"
#include "Result.h"

// Output size and the source block of every output pixel. Output column b covers source pixels
// [ColumnStart(b), ColumnStart(b + 1)), output row r covers lines [FirstLine(r), FirstLine(r + 1)).
class CPreviewLayout {
public:
    // The physical aspect (width mm : height mm) is kept, the longest side is at most nMaxPixels,
    // and no side has more pixels than the source, so every block holds at least one pixel.
    static Result<CPreviewLayout> Make(const PRNHEADER& header, int nMaxPixels);

    int OutWidth() const { return m_nOutWidth; }
    int OutHeight() const { return m_nOutHeight; }
    int Colors() const { return m_nColors; }
    std::int64_t BytesPerLine() const { return m_nBytesPerLine; }
    std::int64_t Lines() const { return m_nLines; }
    std::int64_t RowSize() const { return m_nBytesPerLine * m_nColors; }
    // Pixels that can hold ink: the header's width, but no further than the plane's bytes reach.
    std::int64_t InkedWidth() const { return m_nInkedWidth; }

    std::int64_t ColumnStart(std::int64_t nCol) const { return m_vecColumnStart[std::size_t(nCol)]; }
    std::int64_t ColumnOfPixel(std::int64_t x) const { return x * m_nOutWidth / m_nWidthPixels; }
    std::int64_t FirstLine(std::int64_t nRow) const {
        return (nRow * m_nLines + m_nOutHeight - 1) / m_nOutHeight;
    }

    // Where blocks are at least 32 pixels wide, a 64-bit word of a plane line (pixels in
    // bit order, most significant first) touches at most three output columns: nColumn and
    // the two after it, each with the mask of its pixels in the word.
    struct WordSpan {
        std::uint64_t nMask[3];
        std::uint32_t nColumn;
    };
    const WordSpan* WordSpans() const { return m_vecWordSpans.empty() ? nullptr : m_vecWordSpans.data(); }
    // Counters per plane: two past the last column, for the masks of a word's unused columns.
    std::size_t CounterStride() const { return std::size_t(m_nOutWidth) + 2; }

    // With the word table, the same for bytes: byte i of a plane line holds pixels of the column
    // of its first pixel (their bits in ByteMaskA()[i]) and perhaps of the next (ByteMaskB()[i]);
    // column c is that of bytes [FirstByteOf(c), FirstByteOf(c + 1)). Null without the table.
    const std::uint8_t* ByteMaskA() const { return m_vecByteMaskA.empty() ? nullptr : m_vecByteMaskA.data(); }
    const std::uint8_t* ByteMaskB() const { return m_vecByteMaskB.data(); }
    std::int64_t FirstByteOf(std::int64_t nCol) const { return m_vecFirstByte[std::size_t(nCol)]; }

private:
    CPreviewLayout() = default;
    int m_nOutWidth = 0;
    int m_nOutHeight = 0;
    int m_nColors = 0;
    std::int64_t m_nWidthPixels = 0;
    std::int64_t m_nInkedWidth = 0;
    std::int64_t m_nBytesPerLine = 0;
    std::int64_t m_nLines = 0;
    std::vector<std::int64_t> m_vecColumnStart; // OutWidth() + 1 entries
    std::vector<WordSpan> m_vecWordSpans;       // one per 64-bit word of a plane line, or none
    std::vector<std::uint8_t> m_vecByteMaskA;   // one per byte of a plane line, with the word table
    std::vector<std::uint8_t> m_vecByteMaskB;
    std::vector<std::int64_t> m_vecFirstByte; // OutWidth() + 1 entries, with the word table
};

// Counts the set bits of one range of lines and hands each finished output row to the sink as
// blue-green-red triples. Bytes may come in pieces of any size, split anywhere. The drops of
// each plane are also summed by bands of kDotBandLines lines, from the column counts. Whole
// lines are counted word by word into the columns (the plain way) or, where the processor
// counts 32 bytes at a time, byte by byte and summed into the columns once per output row.
class CCoverageAccumulator {
public:
    using RowSink = std::function<void(int nOutRow, const std::uint8_t* pBgr)>;
    enum class ECounting { Fastest, Plain };

    // The lines [FirstLine(nFirstRow), FirstLine(nEndRow)) make the output rows [nFirstRow, nEndRow).
    CCoverageAccumulator(const CPreviewLayout& layout, int nFirstRow, int nEndRow, RowSink fnSink,
                         ECounting eCounting = ECounting::Fastest);
    // Whether whole lines are counted byte by byte (else word by word).
    bool CountsBytes() const { return !m_vecByteCounts.empty(); }

    // Fails when more bytes come than the range holds.
    Status Feed(const std::uint8_t* p, std::size_t n);
    bool IsComplete() const { return m_nLine == m_nEndLine; }
    // Adds the drops of this range's lines into counts of the whole job (a band this range
    // shares with another one gets both parts).
    void AddDotsTo(SDotCounts& counts) const;

private:
    void CountSegment(int nPlane, std::int64_t nByteOffset, const std::uint8_t* p, std::int64_t n);
    void CountWholeLine(int nPlane, const std::uint8_t* p);
    std::int64_t CountWholeRows(const std::uint8_t* p, std::size_t n);
    void AddByteCountsToColumns();
    void EndLine();
    void TakeBandDots();
    void EmitRow();

    const CPreviewLayout& m_layout;
    RowSink m_fnSink;
    std::int64_t m_nLine;
    std::int64_t m_nEndLine;
    int m_nOutRow;
    std::int64_t m_nOutRowEnd; // first line of the next output row
    int m_nPlane = 0;
    std::int64_t m_nByteInPlane = 0;
    std::vector<std::uint64_t> m_vecCounts; // set bits by plane, then output column
    std::vector<std::uint8_t> m_vecBgr;
    std::int64_t m_nFirstBand;
    std::vector<std::uint64_t> m_vecBandDots; // by band from m_nFirstBand, then plane
    std::vector<std::uint64_t> m_vecRowTaken; // by plane: of this output row, already in a band
    // Byte counts by plane, A then B, of the lines since they were last added to the columns.
    std::vector<std::uint16_t> m_vecByteCounts;
    std::vector<std::uint64_t> m_vecUncounted; // by plane: their sum
    int m_nByteCountLines = 0;
};

struct PreviewOptions {
    int nMaxPixels = 1024;
    int nThreads = 0; // 0: one per core, for plain files
    // Fraction of the raster read so far; returning false stops the rendering.
    std::function<bool(double)> fnProgress;
    // When not null, receives the job's drop counts once the picture is written.
    SDotCounts* pDots = nullptr;
};

// Renders the job at strJobPath and writes the bitmap atomically at strBmpPath.
Status RenderJobPreview(const std::string& strJobPath, const std::string& strBmpPath,
                        const PreviewOptions& options);
