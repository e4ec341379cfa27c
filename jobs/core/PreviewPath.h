#pragma once
// The one naming rule of a job's preview bitmap: <home>/Preview/<path with ':', '\', '/' and
// '.' replaced by '_'>.bmp.
#include <string>

std::string PreviewBitmapName(const std::string& strJobPath);
std::string PreviewBitmapPath(const std::string& strHome, const std::string& strJobPath);
