/*
 * Gives a job's state as text for the operator or for programs, and settles when two paths mean
 * the same job. SameJobPath compares two paths directly, while FoldedJobPath makes a key for
 * lookups; both treat pure ASCII by hand and leave the rest to Qt. A change to the folding in one
 * needs the same change in the other.
 */
#include "QueueJob.h"

#include <QString>
#include <algorithm>

#include "StringIds.h"
#include "StringTable.h"

std::string JobStateText(EJobState eState) {
    // Without a default label, compilers can warn when a new state has no text here.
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
    case EJobState::Held:
        return LoadResString(kStrJobHeld);
    }
    return {};
}

const char* JobStateName(EJobState eState) {
    switch (eState) {
    case EJobState::Ready:
        return "ready";
    case EJobState::Waiting:
        return "waiting";
    case EJobState::Printing:
        return "printing";
    case EJobState::Paused:
        return "paused";
    case EJobState::Missing:
        return "missing";
    case EJobState::Held:
        return "held";
    }
    return "unknown";
}

bool SameJobPath(const std::string& a, const std::string& b) {
    if (a.size() == b.size() && a == b)
        return true;
    // ASCII paths, the usual ones, compare without converting: case folding of ASCII is
    // A-Z to a-z, and a non-ASCII byte sends both to the full comparison.
    const auto isAscii = [](const std::string& s) {
        // The cast matters where char is signed: byte 0xC3 would read as -61 and pass for ASCII.
        return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    if (isAscii(a) && isAscii(b)) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                                  [&](char x, char y) { return lower(x) == lower(y); });
    }
    // Sizes are not compared on this path, since case variants of a letter can differ in UTF-8
    // length.
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

std::string FoldedJobPath(const std::string& strPath) {
    // ASCII folds to lower case; anything else through Unicode's folding.
    if (std::all_of(strPath.begin(), strPath.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string strFolded = strPath;
        for (char& c : strFolded)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return strFolded;
    }
    return QString::fromStdString(strPath).toCaseFolded().toStdString();
}
