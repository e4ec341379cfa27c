#pragma once
// CFleetKeys: the API keys vantrel-fleet sends to consoles that want one, from a file that only
// its owner may read (0600; a file others can read is refused, as ssh refuses such a key). One
// console a line, "URL = key" or "NAME = key" (the name it is announced under), "#" comments.
// The file is read again when it changes, so a key is added without a restart.
#include <QString>
#include <map>

#include "Result.h"

class CFleetKeys {
public:
    CFleetKeys() = default; // no file: no keys
    explicit CFleetKeys(QString strPath) : m_strPath(std::move(strPath)) {}

    // Reads the file when it changed since the last look; the keys of the last good read stay
    // when it cannot be read now.
    Status Refresh();
    // The key of a console known by its base URL or, failing that, by its announced name.
    QString KeyFor(const QString& strUrl, const QString& strName) const;
    bool Empty() const { return m_keys.empty(); }

    // The lines of such a file; what is wrong with the first bad one.
    static Result<std::map<QString, QString>> Parse(const QByteArray& text);

private:
    QString m_strPath;
    std::map<QString, QString> m_keys; // by normal URL or name
    qint64 m_nModifiedMs = -1, m_nSize = -1;
};
