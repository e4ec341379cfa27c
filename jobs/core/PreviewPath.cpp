/*
 * Derives the names of a job's preview files from its path alone, so that writers, readers and
 * cleanup agree without storing them.
 */
#include "PreviewPath.h"

#include <filesystem>
#include <system_error>

// "/data/a.prn" becomes "_data_a_prn.bmp": with its separators replaced, the whole path fits in
// one file name.
std::string PreviewBitmapName(const std::string& strJobPath) {
    std::string strName = strJobPath;
    for (char& c : strName)
        if (c == ':' || c == '\\' || c == '/' || c == '.')
            c = '_';
    return strName + ".bmp";
}

std::string PreviewBitmapPath(const std::string& strHome, const std::string& strJobPath) {
    std::string strFolder = strHome;
    if (!strFolder.empty() && strFolder.back() != '/')
        strFolder += '/';
    return strFolder + "Preview/" + PreviewBitmapName(strJobPath);
}

std::string DotCountsPathOfBitmap(const std::string& strBitmapPath) {
    const std::string kBmp = ".bmp";
    // The ending is swapped only on an exact, case-sensitive ".bmp"; any other path gets ".dots"
    // appended.
    if (strBitmapPath.size() >= kBmp.size() &&
        strBitmapPath.compare(strBitmapPath.size() - kBmp.size(), kBmp.size(), kBmp) == 0)
        return strBitmapPath.substr(0, strBitmapPath.size() - kBmp.size()) + ".dots";
    return strBitmapPath + ".dots";
}

std::string DotCountsPath(const std::string& strHome, const std::string& strJobPath) {
    return DotCountsPathOfBitmap(PreviewBitmapPath(strHome, strJobPath));
}

void RemovePreviewFiles(const std::string& strHome, const std::string& strJobPath) {
    // The overload with an error code does not throw on a file system error, and the code is
    // ignored, so the second removal is tried whatever the first did.
    std::error_code ec;
    std::filesystem::remove(PreviewBitmapPath(strHome, strJobPath), ec);
    std::filesystem::remove(DotCountsPath(strHome, strJobPath), ec);
}
