// CZentrixSim, print log: one line per copy in zentrix-sim-prints.log.
#include "SimPrintLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "SimMachine.h"
#include "SimPaths.h"

// ZXSIM_PRINT_NONE has no case of its own: it and any unlisted number come out as "none", so the
// result field is never empty. The words are string literals, which callers must not free.
const char* ResultWord(int nResult) {
    switch (nResult) {
    case ZXSIM_PRINT_COMPLETE:
        return "complete";
    case ZXSIM_PRINT_CANCELLED:
        return "cancelled";
    case ZXSIM_PRINT_TRUNCATED:
        return "truncated";
    case ZXSIM_PRINT_INVALID:
        return "invalid";
    case ZXSIM_PRINT_GONE:
        return "gone";
    case ZXSIM_PRINT_DISCONNECTED:
        return "disconnected";
    case ZXSIM_PRINT_BUSY:
        return "busy";
    case ZXSIM_PRINT_IO_ERROR:
        return "io-error";
    case ZXSIM_PRINT_ABORTED:
        return "aborted";
    default:
        return "none";
    }
}

// Works in one pass over the input, so an escape just written is not escaped again. Escaping the
// backslash itself keeps the text unambiguous: a tab becomes two characters, \t, while a backslash
// followed by the letter t becomes three, \\t.
std::string EscapeField(const std::string& strText) {
    std::string strOut;
    for (char c : strText) {
        switch (c) {
        case '\\':
            strOut += "\\\\";
            break;
        case '\t':
            strOut += "\\t";
            break;
        case '\n':
            strOut += "\\n";
            break;
        case '\r':
            strOut += "\\r";
            break;
        default:
            strOut += c;
        }
    }
    return strOut;
}

void CZentrixSim::AppendPrintLog(const ZxSimPrintRecord& record, bool bHashed, const std::string& strReason) {
    // The word "off" stays when the raster was not hashed; otherwise 16 hex digits and the
    // terminator take 17 of the 20 bytes.
    char szHash[20] = "off";
    if (bHashed)
        std::snprintf(szHash, sizeof szHash, "%016llx", record.nHash);
    // Large enough for the extremes: the labels take 31 characters, two 64-bit numbers up to 20
    // each, the hash 16 and the longest word, "disconnected", 12, which makes 99.
    char szNumbers[160];
    std::snprintf(szNumbers, sizeof szNumbers, "\tlines=%lld\tbytes=%lld\tfnv1a64=%s\tresult=%s",
                  record.nLines, record.nBytes, szHash, ResultWord(record.nResult));
    std::string strLine = "path=" + EscapeField(record.szPath) + szNumbers;
    if (!strReason.empty())
        strLine += "\treason=" + EscapeField(strReason);
    strLine += '\n';
    // The line is complete before the lock is taken, so the mutex covers only the folder lookup
    // and the append.
    std::lock_guard logLock(m_mutexLog);
    const std::string strPath = StateFolder() + kSimPrintLogName;
    // One write with O_APPEND: a line is never interleaved with another.
    const int nFd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // A failed open skips the write, so errno still belongs to open. A short write counts as a
    // failure and is not continued.
    if (nFd < 0 || write(nFd, strLine.data(), strLine.size()) != ssize_t(strLine.size()))
        std::fprintf(stderr, "zentrix-sim: cannot append to %s: %s\n", strPath.c_str(), std::strerror(errno));
    if (nFd >= 0)
        close(nFd);
}
