#include "QueueJob.h"

#include <QString>

bool SameJobPath(const std::string& a, const std::string& b) {
    if (a.size() == b.size() && a == b)
        return true;
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

std::string FoldedJobPath(const std::string& strPath) {
    return QString::fromStdString(strPath).toCaseFolded().toStdString();
}
