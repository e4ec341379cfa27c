/*
 * Sums up a growing log file without reading its old lines again. CatchUp knows the file by device
 * and inode, reads from the stored offset to the end, and hands over complete lines: the first
 * after a Reset is the header, the later ones are runs. The offset moves past complete lines only,
 * so no line is counted twice or in part.
 */
#include "RunLogTotals.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "RunLog.h"

namespace {

// The whole text must be a number: "12x" and an empty cell give none. from_chars ignores the
// locale, so the decimal sign is always a point.
template <class T> std::optional<T> Number(std::string_view text) {
    T value{};
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || p != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

CRunLogTotals::CRunLogTotals(std::string strPath, FnJobLines fnJobLines)
    : m_strPath(std::move(strPath)), m_fnJobLines(std::move(fnJobLines)) {}

// The column indexes may stay as they are, because TakeHeader sets them all before the next
// TakeLine.
void CRunLogTotals::Reset() {
    m_totals = {};
    m_nOffset = 0;
    m_bHaveHeader = false;
}

bool CRunLogTotals::CatchUp() {
    const int fd = ::open(m_strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            return false;
        Reset(); // no log (yet, or any more): nothing printed
        m_nDevice = 0;
        m_nInode = 0;
        return true;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    // A renewed header replaces the file whole; a shorter one is another log.
    if (st.st_dev != m_nDevice || st.st_ino != m_nInode || st.st_size < m_nOffset) {
        Reset();
        m_nDevice = st.st_dev;
        m_nInode = st.st_ino;
    }
    if (st.st_size == m_nOffset) {
        ::close(fd);
        return true;
    }
    std::string text(std::size_t(st.st_size - m_nOffset), '\0');
    std::size_t nHave = 0;
    while (nHave < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + nHave, text.size() - nHave, m_nOffset + off_t(nHave));
        if (n < 0 && errno == EINTR)
            continue;
        // An early end or an error keeps what was read so far; the rest lies beyond the new offset
        // and is read by a later call.
        if (n <= 0)
            break;
        nHave += std::size_t(n);
    }
    ::close(fd);
    text.resize(nHave);
    // Whole lines only: one being appended now is read next time.
    std::size_t nStart = 0;
    for (std::size_t nEnd; (nEnd = text.find('\n', nStart)) != std::string::npos; nStart = nEnd + 1) {
        const std::string strLine = text.substr(nStart, nEnd - nStart);
        if (!m_bHaveHeader)
            TakeHeader(strLine);
        else
            TakeLine(strLine);
    }
    // From "a,b\nc" the offset moves by 4, and "c" is read again once its line is complete.
    m_nOffset += off_t(nStart);
    return true;
}

void CRunLogTotals::TakeHeader(const std::string& strLine) {
    m_bHaveHeader = true;
    const std::vector<std::string_view> names = RunLogCells(strLine);
    // Columns are looked up by name, so their order in the log is free. Of two with the same name,
    // the first counts.
    const auto index = [&](std::string_view name) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return int(i);
        return -1;
    };
    m_nResult = index("result");
    m_nCopiesDone = index("copies_done");
    m_nArea = index("area_m2");
    m_nAreaPrinted = index("area_printed_m2");
    m_nInk = index("ink_ml_by_ink");
    m_nInkPrinted = index("ink_printed_ml_by_ink");
    m_nLinesPrinted = index("lines_printed");
    m_nPath = index("path");
}

void CRunLogTotals::TakeLine(const std::string& strLine) {
    const std::vector<std::string_view> cells = RunLogCells(strLine);
    const std::string_view result = RunLogCellAt(cells, m_nResult);
    if (result.empty())
        return; // not a run
    ++m_totals.runsByResult[std::string(result)];
    // An unreadable number counts as 0 copies, but the run itself is already counted.
    const std::uint64_t nCopies = Number<std::uint64_t>(RunLogCellAt(cells, m_nCopiesDone)).value_or(0);
    m_totals.nCopies += nCopies;
    // What was printed, partial copies included, where the log tells it; else the whole copies.
    std::string_view area = RunLogCellAt(cells, m_nAreaPrinted);
    if (area.empty())
        area = RunLogCellAt(cells, m_nArea);
    m_totals.dAreaM2 += Number<double>(area).value_or(0);
    std::string_view ink = RunLogCellAt(cells, m_nInkPrinted);
    if (ink.empty())
        ink = RunLogCellAt(cells, m_nInk);
    // "C=1.5 M=0.25" adds 1.5 to "C", then 0.25 to "M". A doubled space yields an empty item,
    // which is skipped, as is an amount that is no number.
    while (!ink.empty()) {
        const auto nSpace = ink.find(' ');
        const std::string_view item = ink.substr(0, nSpace);
        ink.remove_prefix(nSpace == std::string_view::npos ? ink.size() : nSpace + 1);
        const auto nEqual = item.find('=');
        if (nEqual == std::string_view::npos || nEqual == 0)
            continue;
        if (const std::optional<double> dMl = Number<double>(item.substr(nEqual + 1)))
            m_totals.inkMlByInk[std::string(item.substr(0, nEqual))] += *dMl;
    }
    // A readable cell wins even when it says 0. Otherwise the job is asked: 120 lines per copy and
    // 3 copies add 360. A negative answer is raised to 0 first, since the unsigned cast would make
    // it huge.
    if (const auto nLines = Number<std::uint64_t>(RunLogCellAt(cells, m_nLinesPrinted))) {
        m_totals.nLines += *nLines;
    } else if (nCopies > 0 && m_fnJobLines) {
        if (const std::optional<std::int64_t> nPerCopy =
                m_fnJobLines(std::string(RunLogCellAt(cells, m_nPath))))
            m_totals.nLines += std::uint64_t(std::max<std::int64_t>(0, *nPerCopy)) * nCopies;
    }
}
