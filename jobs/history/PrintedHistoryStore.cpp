/*
 * Keeps a history file as a list of byte ranges, one per record, and reads the rows back through
 * an open descriptor. Load builds the ranges, Row and ForEachRow read through them, and Append
 * adds one for each record it writes. Rows that did not reach the file wait in m_unsaved and count
 * as the rows after the ranges. Ranges and descriptor must always belong to the same file, so
 * Rewrite, which makes a new one, exchanges both. The row cache goes by index and is cleared when
 * indexes change their meaning.
 */
#include "PrintedHistoryStore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "AtomicOutputFile.h"

namespace {

constexpr std::size_t kReadBlock = std::size_t(1) << 20;

} // namespace

CPrintedHistoryStore::CPrintedHistoryStore(std::string strPath) : m_strPath(std::move(strPath)) {}

CPrintedHistoryStore::~CPrintedHistoryStore() {
    Close();
}

// Closes the earlier descriptor first, which may still hold a file since replaced. When opening
// fails m_fd is -1, and ReadAt then gives empty bytes.
void CPrintedHistoryStore::Open() {
    Close();
    m_fd = ::open(m_strPath.c_str(), O_RDONLY | O_CLOEXEC);
}

void CPrintedHistoryStore::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// SIZE_MAX is an index no row has, so every slot misses on its next use.
void CPrintedHistoryStore::ForgetCache() const {
    for (SCached& cached : m_cache)
        cached.nRow = SIZE_MAX;
}

void CPrintedHistoryStore::Load(bool* pbWhole) {
    ForgetCache();
    m_spans.clear();
    m_unsaved.clear();
    Open();
    // Line k starts a record when k % 5 == 0; a last line without its end is a line too.
    std::uint64_t nLines = 0, nPos = 0;
    // Kept across blocks, so a line that runs from one block into the next is counted once.
    bool bLineStart = true;
    if (m_fd >= 0) {
        std::unique_ptr<char[]> pBlock(new char[kReadBlock]);
        for (;;) {
            const ssize_t nGot = ::read(m_fd, pBlock.get(), kReadBlock);
            if (nGot < 0 && errno == EINTR)
                continue;
            if (nGot <= 0)
                break;
            const char* p = pBlock.get();
            const char* pEnd = p + nGot;
            while (p < pEnd) {
                if (bLineStart) {
                    if (nLines % 5 == 0) {
                        // nPos is the file offset of the block's first byte. A record ends where
                        // the next begins, so the earlier span is closed here: seven lines of 10
                        // bytes give the spans 0-50 and 50-70.
                        const std::uint64_t nStart = nPos + std::uint64_t(p - pBlock.get());
                        if (!m_spans.empty())
                            m_spans.back().nEnd = nStart;
                        m_spans.push_back({nStart, nStart});
                    }
                    ++nLines;
                    bLineStart = false;
                }
                const void* pNewline = std::memchr(p, '\n', std::size_t(pEnd - p));
                // The line goes on in the next block; bLineStart stays false.
                if (!pNewline)
                    break;
                p = static_cast<const char*>(pNewline) + 1;
                bLineStart = true;
            }
            nPos += std::uint64_t(nGot);
        }
    }
    // No further record closes the last span, so it ends with the bytes read.
    if (!m_spans.empty())
        m_spans.back().nEnd = nPos;
    // Gives back the spare capacity from growing, which counts with a million records.
    m_spans.shrink_to_fit();
    if (pbWhole)
        *pbWhole = nLines % 5 == 0;
}

namespace {

// Up to n bytes of fd from nOffset; fewer where the file ends.
std::string ReadAt(int fd, std::uint64_t nOffset, std::size_t n) {
    // pread takes its own offset, so reads do not depend on where Load left the descriptor. It may
    // return less than asked, hence the loop.
    std::string bytes(n, '\0');
    std::size_t nDone = 0;
    while (fd >= 0 && nDone < n) {
        const ssize_t nGot = ::pread(fd, bytes.data() + nDone, n - nDone, off_t(nOffset + nDone));
        if (nGot < 0 && errno == EINTR)
            continue;
        if (nGot <= 0)
            break;
        nDone += std::size_t(nGot);
    }
    bytes.resize(nDone);
    return bytes;
}

PrintedRow DecodeRecord(std::string_view bytes) {
    std::vector<PrintedRow> rows = DecodePrintedHistory(bytes);
    return rows.empty() ? PrintedRow{} : rows.front();
}

} // namespace

PrintedRow CPrintedHistoryStore::ReadSpan(const SSpan& span) const {
    return DecodeRecord(ReadAt(m_fd, span.nStart, std::size_t(span.nEnd - span.nStart)));
}

// Rows come in list order, those in memory last. Spans dropped by Remove are simply skipped over
// in the block.
bool CPrintedHistoryStore::ForEachRow(const std::function<bool(const PrintedRow&)>& fn) const {
    std::string block;
    std::uint64_t nBlockStart = 0;
    for (const SSpan& span : m_spans) {
        // The spans are in file order: one read serves the many records of a block.
        if (span.nStart < nBlockStart || span.nEnd > nBlockStart + block.size()) {
            nBlockStart = span.nStart;
            // Reads at least the whole record, even one longer than a block, so a span is never
            // split between two blocks.
            block = ReadAt(m_fd, span.nStart, std::max<std::size_t>(kReadBlock, span.nEnd - span.nStart));
        }
        const std::size_t nFrom = std::size_t(span.nStart - nBlockStart);
        // If the file has become shorter than the spans say, the record is cut to what was read
        // instead of reaching past the block.
        const std::size_t nLength = std::min<std::size_t>(span.nEnd - span.nStart, block.size() - nFrom);
        if (!fn(DecodeRecord(std::string_view(block).substr(nFrom, nLength))))
            return false;
    }
    for (const PrintedRow& row : m_unsaved)
        if (!fn(row))
            return false;
    return true;
}

// An index past the end gives an empty row. The call is const but fills the cache, so calls from
// several threads need a lock around them.
PrintedRow CPrintedHistoryStore::Row(std::size_t i) const {
    if (i >= m_spans.size())
        return i < Size() ? m_unsaved[i - m_spans.size()] : PrintedRow{};
    // Rows 0 and 64 share a slot, while any 64 rows in sequence have one each. Rows in memory are
    // not cached.
    SCached& cached = m_cache[i % m_cache.size()];
    if (cached.nRow != i) {
        cached.row = ReadSpan(m_spans[i]);
        cached.nRow = i;
    }
    return cached.row;
}

std::vector<PrintedRow> CPrintedHistoryStore::AllRows() const {
    std::vector<PrintedRow> rows;
    rows.reserve(Size());
    ForEachRow([&](const PrintedRow& row) {
        rows.push_back(row);
        return true;
    });
    return rows;
}

Status CPrintedHistoryStore::Append(const PrintedRow& row) {
    // Behind the rows in memory: the file would get them in the wrong order.
    if (!m_unsaved.empty()) {
        // Once one row is waiting, all later ones wait too, until Rewrite or Load clears them. The
        // failure is returned each time although the row is listed.
        m_unsaved.push_back(row);
        return Status::Fail("the history file " + m_strPath + " lacks earlier records");
    }
    Result<std::uint64_t> start = AppendPrintedRecord(m_strPath, row);
    if (!start) {
        m_unsaved.push_back(row);
        return Status::Fail(start.Error());
    }
    if (m_fd < 0)
        Open(); // the first record made the file
    // The start already lies behind a line end that AppendPrintedRecord may have put first, so the
    // encoded size gives the end: start 103 and 60 bytes make 103-163.
    m_spans.push_back({*start, *start + EncodePrintedHistory({row}).size()});
    return Status::Ok();
}

void CPrintedHistoryStore::AddUnsaved(const PrintedRow& row) {
    m_unsaved.push_back(row);
}

void CPrintedHistoryStore::Remove(const std::vector<int>& nRows) {
    if (nRows.empty())
        return;
    ForgetCache();
    // Marks by the old indexes, so duplicates and indexes out of range do no harm. Removing 1 and
    // 3 from five rows leaves the old 0, 2 and 4 as rows 0, 1 and 2.
    std::vector<bool> gone(Size(), false);
    for (int nRow : nRows)
        if (nRow >= 0 && std::size_t(nRow) < gone.size())
            gone[std::size_t(nRow)] = true;
    // One pass over each part, whatever the selection.
    std::size_t nKept = 0;
    for (std::size_t i = 0; i < m_spans.size(); ++i)
        if (!gone[i])
            m_spans[nKept++] = m_spans[i];
    // The old count is needed below, because gone still goes by the indexes from before the
    // resize.
    const std::size_t nFileRows = m_spans.size();
    m_spans.resize(nKept);
    nKept = 0;
    for (std::size_t i = 0; i < m_unsaved.size(); ++i) {
        if (gone[nFileRows + i])
            continue;
        if (nKept != i) // a row moved onto itself would lose its texts
            m_unsaved[nKept] = std::move(m_unsaved[i]);
        ++nKept;
    }
    m_unsaved.resize(nKept);
}

// The rows are read from the old file while the new one is written, so m_spans and m_fd must stay
// untouched until Commit has worked. The new offsets are gathered aside in spans.
Status CPrintedHistoryStore::Rewrite() {
    Result<std::unique_ptr<CAtomicOutputFile>> out = CAtomicOutputFile::Create(m_strPath);
    if (!out)
        return Status::Fail(out.Error());
    std::vector<SSpan> spans;
    spans.reserve(Size());
    std::uint64_t nPos = 0;
    Status written = Status::Ok();
    ForEachRow([&](const PrintedRow& row) {
        const std::string strRecord = EncodePrintedHistory({row});
        written = (*out)->Write(strRecord.data(), strRecord.size());
        spans.push_back({nPos, nPos + strRecord.size()});
        nPos += strRecord.size();
        // A failed write stops the pass; the function then returns before Commit.
        return written.IsOk();
    });
    if (!written)
        return written;
    if (Status st = (*out)->Commit(); !st)
        return st;
    // From here to Open the members do not match: the new spans mean nothing in the old file,
    // which m_fd still holds. No row may be read in between.
    ForgetCache();
    m_spans = std::move(spans);
    m_unsaved.clear();
    Open();
    return Status::Ok();
}

// Rows still waiting in memory are exported too. The store itself is not changed, so a failure
// leaves the list as it was.
Status CPrintedHistoryStore::Export(const std::string& strPath) const {
    Result<std::unique_ptr<CAtomicOutputFile>> out = CAtomicOutputFile::Create(strPath);
    if (!out)
        return Status::Fail(out.Error());
    Status written = Status::Ok();
    ForEachRow([&](const PrintedRow& row) {
        const std::string strLine = EncodePrintedExport({row});
        written = (*out)->Write(strLine.data(), strLine.size());
        return written.IsOk();
    });
    if (!written)
        return written;
    return (*out)->Commit();
}
