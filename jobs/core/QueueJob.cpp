#include "QueueJob.h"

#include <QString>

#include "StringIds.h"
#include "StringTable.h"

std::string JobStateText(EJobState eState) {
    switch (eState) {
    case EJobState::Ready:
        return LoadResString(kStrJobReady);
    case EJobState::Waiting:
        return LoadResString(kStrJobWaiting);
    case EJobState::Printing:
        return LoadResString(kStrJobPrinting);
    case EJobState::Paused:
        return LoadResString(kStrJobPaused);
    case EJobState::Missing:
        return "File Not Exist";
    }
    return {};
}

bool SameJobPath(const std::string& a, const std::string& b) {
    if (a.size() == b.size() && a == b)
        return true;
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

std::string FoldedJobPath(const std::string& strPath) {
    return QString::fromStdString(strPath).toCaseFolded().toStdString();
}
