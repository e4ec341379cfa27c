/*
 * Builds the names of spool folders and chunk files, computes the chunk size, and recognises a
 * first chunk by its path alone. The name builders and LooksLikeFirstChunk have to agree: a change
 * to the stamp or the extension in one must be made in the other, or arriving jobs are taken for
 * truncated files.
 */
#include "SpoolLayout.h"

#include <filesystem>

std::string FormatJobStamp(std::time_t tAccepted, int nSuffix) {
    std::tm local{};
    localtime_r(&tAccepted, &local);
    char sz[32];
    std::strftime(sz, sizeof sz, "%Y%m%d%H%M%S", &local);
    std::string strStamp = sz;
    if (nSuffix > 0)
        strStamp += "_" + std::to_string(nSuffix);
    return strStamp;
}

std::string JobFolderPath(const std::string& strSpoolFolder, const std::string& strStamp) {
    std::string strFolder = strSpoolFolder;
    if (!strFolder.empty() && strFolder.back() != '/')
        strFolder += '/';
    return strFolder + strStamp + '/';
}

std::string FirstChunkPath(const std::string& strJobFolder, const std::string& strStamp, bool bFinished) {
    return strJobFolder + strStamp + (bFinished ? ".prn" : ".dat");
}

std::string NumberedChunkPath(const std::string& strJobFolder, int nChunk, bool bFinished) {
    return strJobFolder + std::to_string(nChunk) + (bFinished ? ".prn" : ".dat");
}

// A bare file name has no separator and gives an empty folder.
std::string FolderOfPath(const std::string& strPath) {
    const auto nPos = strPath.find_last_of('/');
    return nPos == std::string::npos ? std::string() : strPath.substr(0, nPos + 1);
}

int SpoolResolutionStep(int nYDpi) {
    const int nStep = nYDpi / 180;
    return nStep < 1 ? 1 : nStep;
}

// 1000-byte rows at 720 dpi give step 4 and 4,096,000 bytes. Requiring a positive row size keeps
// the result above 0, so it can be divided by.
Result<std::int64_t> SpoolChunkSize(std::int64_t nRowSize, int nYDpi) {
    std::int64_t nSize = 0;
    if (nRowSize <= 0 ||
        __builtin_mul_overflow(nRowSize, std::int64_t(1024) * SpoolResolutionStep(nYDpi), &nSize))
        return Result<std::int64_t>::Fail("chunk size does not fit in 64 bits");
    return nSize;
}

namespace {

// What FormatJobStamp makes: 14 digits, then "_n" for later jobs of the same second.
bool IsJobStamp(const std::string& str) {
    auto digits = [&](std::size_t nFrom, std::size_t nTo) {
        for (std::size_t i = nFrom; i < nTo; ++i)
            if (str[i] < '0' || str[i] > '9')
                return false;
        // An empty range fails, which refuses a stamp ending in "_" with no number after it.
        return nTo > nFrom;
    };
    // The length is tested first because the digit check indexes the string without a bound of its
    // own.
    if (str.size() < 14 || !digits(0, 14))
        return false;
    return str.size() == 14 || (str[14] == '_' && digits(15, str.size()));
}

} // namespace

bool LooksLikeFirstChunk(const std::string& strPath) {
    const std::filesystem::path path(strPath);
    // A first chunk still being written has the other extension and is not recognised.
    if (path.extension() != ".prn")
        return false;
    // Only the receiver's own names: a copied "poster/poster.prn" that is short must
    // read as truncated, not be waited for as a job still arriving.
    return path.parent_path().filename() == path.stem() && IsJobStamp(path.stem().string());
}
