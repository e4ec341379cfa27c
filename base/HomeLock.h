#pragma once
// CHomeLock: one console per home. The lock is the kernel's (flock on the lock file, held for
// as long as this object lives, gone with the process however it ends); the file's text only
// tells who holds it. So an empty, damaged or stale lock file, what a power cut can leave, never
// stops a start.
#include <optional>
#include <string>
#include <string_view>

#include "Result.h"

class CHomeLock {
public:
    struct SHolder {
        long long nPid = 0;
        std::string strProgram, strHost;
    };

    CHomeLock() = default;
    ~CHomeLock(); // lets the lock go
    CHomeLock(const CHomeLock&) = delete;
    CHomeLock& operator=(const CHomeLock&) = delete;

    // Takes the lock of strPath (made when missing) and writes this process into it. Fails when
    // another holds it, naming that one as its file tells (nothing when the file names none).
    Result<bool> Take(const std::string& strPath, const std::string& strProgram);
    // Who the text of a lock file names: "pid\nprogram\nhost\n"; nothing for any other text.
    static std::optional<SHolder> ParseHolder(std::string_view text);
    // Who holds the lock now, as the file tells; for a failed Take.
    const std::optional<SHolder>& Holder() const { return m_holder; }

private:
    int m_fd = -1;
    std::optional<SHolder> m_holder;
};
