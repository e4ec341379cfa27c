#pragma once
// A file written in pieces that appears under its name only when complete: the bytes go to a
// temporary file beside the target, which Commit() flushes, syncs and renames into place.
// Destroying it uncommitted removes the temporary file and leaves any old target untouched.
// WriteFileAtomically (FileUtil.h) is this for a file written whole. A new file's permissions
// follow the umask, as any file the process creates.
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "Result.h"

class CAtomicOutputFile {
public:
    // Writes go through a buffer of nBufferBytes, so the disk sees large blocks; with 0 each
    // Write goes to the file as it is (for callers that write whole blocks themselves).
    static Result<std::unique_ptr<CAtomicOutputFile>> Create(const std::string& strPath,
                                                             std::size_t nBufferBytes = 1 << 20);
    ~CAtomicOutputFile();
    CAtomicOutputFile(const CAtomicOutputFile&) = delete;
    CAtomicOutputFile& operator=(const CAtomicOutputFile&) = delete;

    Status Write(const void* pData, std::size_t nBytes);
    Status Commit();
    const std::string& TempPath() const { return m_strTempPath; }
    // A temporary file is named after its target, this mark and six letters or digits.
    static constexpr const char* kTempMark = ".tmp";
    // Whether a file name (no folder) is one of those temporary names.
    static bool IsTempName(const std::string& strName);
    // The temporary file's descriptor, for hints such as write-behind; -1 once closed.
    int Descriptor() const { return m_pFile ? fileno(m_pFile) : -1; }

private:
    CAtomicOutputFile() = default;
    void Discard();

    std::string m_strPath;
    std::string m_strTempPath;
    FILE* m_pFile = nullptr;
    std::unique_ptr<char[]> m_pBuffer;
    bool m_bCommitted = false;
};
