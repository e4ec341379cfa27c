/*
 * Finds the key for a console in a map that is filled from a text file. Refresh has to run before
 * KeyFor can find anything; it checks the file, has Parse build a fresh map and puts that in place
 * only if every line was good. NormalConsoleUrl brings the URLs to one form as they are read, so
 * KeyFor must be asked with a URL in that form.
 */
#include "FleetKeys.h"

#include <QFile>
#include <sys/stat.h>

#include "FleetSettings.h"

Result<std::map<QString, QString>> CFleetKeys::Parse(const QByteArray& text) {
    std::map<QString, QString> keys;
    int nLine = 0;
    for (const QByteArray& raw : text.split('\n')) {
        // Blank and comment lines count too, so the number matches what an editor shows.
        ++nLine;
        const QString strLine = QString::fromUtf8(raw).trimmed();
        if (strLine.isEmpty() || strLine.startsWith('#'))
            continue;
        // Keys hold no '=', names and URLs may.
        const qsizetype nEq = strLine.lastIndexOf('=');
        // No '=' (-1) and a leading '=' (0) both leave strFor empty, which fails below.
        const QString strFor = nEq > 0 ? strLine.left(nEq).trimmed() : QString();
        const QString strKey = nEq > 0 ? strLine.mid(nEq + 1).trimmed() : QString();
        // The message gives the line number and not the text, which may hold a key.
        if (strFor.isEmpty() || strKey.isEmpty() || strKey.contains(' '))
            return Result<std::map<QString, QString>>::Fail("line " + std::to_string(nLine) +
                                                            ": not \"URL = key\" or \"NAME = key\"");
        QString strWho = strFor;
        if (strFor.contains("://")) {
            Result<QString> url = NormalConsoleUrl(strFor);
            if (!url)
                return Result<std::map<QString, QString>>::Fail("line " + std::to_string(nLine) + ": " +
                                                                url.Error());
            strWho = *url;
        }
        // Of several lines for the same console, the last one wins.
        keys[strWho] = strKey;
    }
    return keys;
}

Status CFleetKeys::Refresh() {
    if (m_strPath.isEmpty())
        return Status::Ok();
    struct stat st {};
    const QByteArray path = QFile::encodeName(m_strPath);
    if (::stat(path.constData(), &st) != 0)
        return Status::Fail("cannot read the keys file " + m_strPath.toStdString() + ": no such file");
    // Any permission bit for group or others refuses the file: 0640 & 077 is 040, 0600 & 077 is 0.
    // This comes before the unchanged test because a chmod leaves the modification time as it was.
    if (st.st_mode & 077)
        return Status::Fail("the keys file " + m_strPath.toStdString() +
                            " can be read by others: chmod 600 it (it is not read until then)");
    const qint64 nModifiedMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    if (nModifiedMs == m_nModifiedMs && qint64(st.st_size) == m_nSize)
        return Status::Ok();
    QFile file(m_strPath);
    if (!file.open(QIODevice::ReadOnly))
        return Status::Fail("cannot read the keys file " + m_strPath.toStdString() + ": " +
                            file.errorString().toStdString());
    Result<std::map<QString, QString>> keys = Parse(file.readAll());
    if (!keys)
        return Status::Fail("the keys file " + m_strPath.toStdString() + ", " + keys.Error());
    // Time and size are noted only after a good read, so a bad file is read and reported again at
    // each call while the old keys stay in use.
    m_keys = std::move(*keys);
    m_nModifiedMs = nModifiedMs;
    m_nSize = qint64(st.st_size);
    return Status::Ok();
}

QString CFleetKeys::KeyFor(const QString& strUrl, const QString& strName) const {
    if (const auto it = m_keys.find(strUrl); it != m_keys.end())
        return it->second;
    if (!strName.isEmpty())
        if (const auto it = m_keys.find(strName); it != m_keys.end())
            return it->second;
    return {};
}
