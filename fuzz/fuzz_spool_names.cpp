// The spool's naming rules on any path: which chunk is a job's first one, and the folder of a path.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SpoolLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    const std::string strPath(reinterpret_cast<const char*>(pData), nSize);
    const bool bFirst = LooksLikeFirstChunk(strPath);
    const std::string strFolder = FolderOfPath(strPath);
    if (strPath.compare(0, strFolder.size(), strFolder) != 0)
        std::abort(); // the folder is a prefix of the path
    if (bFirst && (strPath.size() < 4 || strPath.compare(strPath.size() - 4, 4, ".prn") != 0))
        std::abort();
    if (nSize >= 12) {
        std::int64_t nTime = 0;
        int nSuffix = 0;
        std::memcpy(&nTime, pData, 8);
        std::memcpy(&nSuffix, pData + 8, 4);
        const std::string strStamp = FormatJobStamp(std::time_t(nTime), nSuffix);
        // A stamp names a folder: a job folder of it lies in the spool, one level down.
        const std::string strJob = JobFolderPath("/spool/", strStamp);
        if (strJob.compare(0, 7, "/spool/") != 0 || strStamp.find('/') != std::string::npos)
            std::abort();
    }
    return 0;
}
