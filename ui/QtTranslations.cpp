#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QList>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace {

// Qt's catalogue for its dialogs and buttons, without the texts of its sockets, files and
// processes: those are system errors that go into log lines and error messages written in
// English (a port in use, a file that cannot be opened), so they stay in Qt's English.
class CDialogTranslator : public QTranslator {
public:
    QString translate(const char* pszContext, const char* pszSource, const char* pszDisambiguation,
                      int n) const override {
        if (IsSystemErrorContext(pszContext))
            return {};
        return QTranslator::translate(pszContext, pszSource, pszDisambiguation, n);
    }

private:
    static bool IsSystemErrorContext(const char* pszContext) {
        static const QList<QByteArray> kContexts =
            QByteArray(
                "QAbstractSocket QNativeSocketEngine QSocks5SocketEngine QHttpSocketEngine QTcpServer "
                "QUdpSocket QLocalServer QLocalSocket QSslSocket QHostInfo QHostInfoAgent QDnsLookup "
                "QDnsLookupRunnable QIODevice QFileDevice QFile QSaveFile QProcess QLibrary "
                "QPluginLoader QSharedMemory QSystemSemaphore QStandardPaths QImageReader QImageWriter")
                .split(' ');
        if (!pszContext)
            return false;
        const QByteArray context(pszContext);
        return kContexts.contains(context) || context.startsWith("QNetworkAccess") ||
               context.startsWith("QNetworkReply");
    }
};

std::unique_ptr<QTranslator>& InstalledTranslator() {
    static std::unique_ptr<QTranslator> pTranslator;
    return pTranslator;
}

} // namespace

Status InstallQtTranslations(const QString& strLanguage) {
    std::unique_ptr<QTranslator>& pInstalled = InstalledTranslator();
    if (pInstalled) {
        QCoreApplication::removeTranslator(pInstalled.get());
        pInstalled.reset();
    }
    const QLocale locale(strLanguage);
    if (locale.language() == QLocale::English)
        return Status::Ok();
    const QString strFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    std::unique_ptr<QTranslator> pTranslator = std::make_unique<CDialogTranslator>();
    // "qtbase" holds the dialogs' and buttons' texts; the locale's fallbacks (zh_CN, zh) are tried.
    if (!pTranslator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), strFolder))
        return Status::Fail("no Qt translation qtbase for " + strLanguage.toStdString() + " in " +
                            strFolder.toStdString() + " (package qt6-translations-l10n)");
    if (!QCoreApplication::installTranslator(pTranslator.get()))
        return Status::Fail("Qt translation for " + strLanguage.toStdString() + " could not be installed");
    pInstalled = std::move(pTranslator);
    return Status::Ok();
}
