#pragma once
// The one naming rule of a job's preview bitmap: <home>/Preview/<path with ':', '\', '/' and
// '.' replaced by '_'>.bmp. The job's drop counts sit beside it, named alike with ".dots", and
// go with it.
#include <string>

std::string PreviewBitmapName(const std::string& strJobPath);
std::string PreviewBitmapPath(const std::string& strHome, const std::string& strJobPath);
std::string DotCountsPath(const std::string& strHome, const std::string& strJobPath);
// The counts file that belongs to a bitmap path made by PreviewBitmapPath.
std::string DotCountsPathOfBitmap(const std::string& strBitmapPath);
// Removes a job's bitmap and counts file; a missing one is no error.
void RemovePreviewFiles(const std::string& strHome, const std::string& strJobPath);
