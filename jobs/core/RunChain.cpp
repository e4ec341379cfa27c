/*
 * Seals run-log lines into a hash chain and checks a stored log against it. SealRunLine works out
 * a line's hash from the hash cell of the line above, which ReadRunLogTail fetches from the end of
 * the file without reading the middle. CheckRunChain walks a whole log from the top, and
 * RunChainReport puts its result into words. Sealing and checking both go through
 * RunTextWithoutHash and RunChainHash, so a change to what either returns makes logs already
 * written show as broken. Nothing is kept between calls.
 */
#include "RunChain.h"

#include <QCryptographicHash>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileUtil.h"
#include "RunLog.h"

namespace {

constexpr std::size_t kReadPiece = 4096;

} // namespace

std::vector<std::string> SplitRunCells(std::string_view strLine) {
    std::vector<std::string> cells;
    // An empty line gives one empty cell, and a tab at the end gives an empty last cell, so
    // joining the cells with tabs restores the line exactly.
    for (std::size_t nStart = 0;;) {
        const std::size_t nTab = strLine.find('\t', nStart);
        cells.emplace_back(strLine.substr(nStart, nTab == std::string_view::npos ? nTab : nTab - nStart));
        if (nTab == std::string_view::npos)
            return cells;
        nStart = nTab + 1;
    }
}

std::size_t RunHashColumn(const std::vector<std::string>& header) {
    for (std::size_t i = 0; i < header.size(); ++i)
        if (header[i] == kRunHashColumn)
            return i;
    return std::string::npos;
}

std::string RunChainHash(std::string_view strPreviousHash, std::string_view strText) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Two addData calls hash the same as one over the joined bytes; no separator goes in between,
    // and an empty previous hash adds nothing.
    hash.addData(QByteArrayView(strPreviousHash.data(), qsizetype(strPreviousHash.size())));
    hash.addData(QByteArrayView(strText.data(), qsizetype(strText.size())));
    return hash.result().toHex().toStdString();
}

std::string RunTextWithoutHash(const std::vector<std::string>& cells, std::size_t nHashColumn) {
    std::string s;
    // A flag and not s.empty(): after an empty first cell the tab must still be written, or the
    // cells "" and "b" would hash like "b" alone.
    bool bFirst = true;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i == nHashColumn)
            continue;
        if (!bFirst)
            s += '\t';
        s += cells[i];
        bFirst = false;
    }
    return s;
}

std::string SealRunLine(std::string_view strLine, std::size_t nHashColumn,
                        const std::string& strPreviousHash) {
    while (!strLine.empty() && (strLine.back() == '\n' || strLine.back() == '\r'))
        strLine.remove_suffix(1);
    std::vector<std::string> cells = SplitRunCells(strLine);
    // The added cells take part in the hash. "a\tb" with the hash column at 3 grows to four cells,
    // hashes as "a\tb\t" and is written as a, b, an empty cell and the hash.
    if (cells.size() <= nHashColumn)
        cells.resize(nHashColumn + 1);
    cells[nHashColumn] = RunChainHash(strPreviousHash, RunTextWithoutHash(cells, nHashColumn));
    std::string s;
    for (std::size_t i = 0; i < cells.size(); ++i)
        s += (i ? "\t" : "") + cells[i];
    return s + '\n';
}

Result<SRunLogTail> ReadRunLogTail(const std::string& strPath) {
    SRunLogTail tail;
    const CUniqueFd fd(::open(strPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT)
            return tail;
        return Result<SRunLogTail>::Fail("cannot open " + strPath + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return Result<SRunLogTail>::Fail("cannot read " + strPath + ": " + std::strerror(errno));
    const off_t nSize = st.st_size;
    if (nSize == 0)
        return tail;

    // The header, for where the hash stands.
    std::string strHeader;
    for (off_t nAt = 0;; nAt += off_t(kReadPiece)) {
        auto piece = ReadRunLogRange(fd.Get(), nAt, std::size_t(kReadPiece));
        if (!piece)
            return Result<SRunLogTail>::Fail(piece.Error());
        strHeader += *piece;
        if (const auto nEnd = strHeader.find('\n'); nEnd != std::string::npos) {
            strHeader.resize(nEnd);
            break;
        }
        if (piece->size() < kReadPiece) {
            tail.bCutOff = true; // a header without its end, and nothing under it
            return tail;
        }
    }

    // The last line, read backwards from the end to the line end before it.
    auto last = ReadRunLogRange(fd.Get(), nSize - 1, 1);
    if (!last)
        return Result<SRunLogTail>::Fail(last.Error());
    tail.bCutOff = *last != "\n";
    // nEnd leaves out the last line's own end, which the backward search would otherwise find
    // first and take for the end of the line before.
    const off_t nEnd = tail.bCutOff ? nSize : nSize - 1;
    std::string strLine;
    off_t nFrom = nEnd;
    for (;;) {
        // With nEnd at 9999 the reads start at 5903, 1807 and 0, the last one being 1807 bytes
        // long; they stop early at the first piece that holds a line end.
        const off_t nPiece = std::min<off_t>(off_t(kReadPiece), nFrom);
        if (nPiece == 0)
            return tail; // the only line is the header
        nFrom -= nPiece;
        auto piece = ReadRunLogRange(fd.Get(), nFrom, std::size_t(nPiece));
        if (!piece)
            return Result<SRunLogTail>::Fail(piece.Error());
        strLine.insert(0, *piece);
        if (const std::size_t nBreak = strLine.rfind('\n'); nBreak != std::string::npos) {
            strLine.erase(0, nBreak + 1);
            break;
        }
    }
    // A last line too short for the hash column leaves strHash empty, just as CheckRunChain clears
    // its previous hash there, so the next line sealed will match.
    const std::vector<std::string> cells = SplitRunCells(strLine);
    if (const std::size_t nColumn = RunHashColumn(SplitRunCells(strHeader)); nColumn < cells.size())
        tail.strHash = cells[nColumn];
    return tail;
}

SRunChainCheck CheckRunChain(std::string_view strContent) {
    SRunChainCheck check;
    std::size_t nHashColumn = std::string::npos;
    std::string strPrevious;
    int nLine = 0;
    for (std::size_t nStart = 0; nStart < strContent.size();) {
        std::size_t nEnd = strContent.find('\n', nStart);
        const bool bCutOff = nEnd == std::string_view::npos;
        if (bCutOff)
            nEnd = strContent.size();
        const std::vector<std::string> cells = SplitRunCells(strContent.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
        if (++nLine == 1) {
            // Without a hash column this is npos, so the lines below count as runs but not as
            // hashed, and no hash is compared.
            nHashColumn = RunHashColumn(cells);
            continue;
        }
        ++check.nRuns;
        if (bCutOff) {
            check.brokenLines.push_back(nLine);
            check.bLastCutOff = true;
            break;
        }
        // A line without the column is from before the chain: the chain begins again after it.
        if (nHashColumn >= cells.size()) {
            strPrevious.clear();
            continue;
        }
        ++check.nHashed;
        const std::string& strHash = cells[nHashColumn];
        if (strHash != RunChainHash(strPrevious, RunTextWithoutHash(cells, nHashColumn)))
            check.brokenLines.push_back(nLine);
        strPrevious = strHash;
    }
    return check;
}

Result<SRunChainCheck> CheckRunLogFile(const std::string& strPath) {
    auto content = ReadWholeFile(strPath);
    if (!content)
        return Result<SRunChainCheck>::Fail(content.Error());
    return CheckRunChain(*content);
}

std::string RunChainReport(const SRunChainCheck& check, const std::string& strPath) {
    if (check.Intact())
        return "OK: " + std::to_string(check.nRuns) + " runs in " + strPath + ", " +
               std::to_string(check.nHashed) + " of them in the hash chain\n";
    std::string s;
    for (std::size_t i = 0; i < check.brokenLines.size(); ++i) {
        // CheckRunChain stops at a cut-off line, so its number is the last in the list: with 5 and
        // 9 broken and the flag set, 9 gets the cut-off text and 5 the other.
        const bool bCut = check.bLastCutOff && i + 1 == check.brokenLines.size();
        s += strPath + ":" + std::to_string(check.brokenLines[i]) +
             (bCut ? ": the line was cut off\n"
                   : ": the hash chain breaks here: the line was changed, or a line above it removed or "
                     "put in\n");
    }
    return s + "BROKEN: " + std::to_string(check.brokenLines.size()) + " of " + std::to_string(check.nRuns) +
           " runs in " + strPath + " break the chain\n";
}
