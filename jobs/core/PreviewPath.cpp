#include "PreviewPath.h"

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
