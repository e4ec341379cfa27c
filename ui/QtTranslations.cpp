/*
 * Keeps at most one Qt translator installed for the process and swaps it on each call. The old one
 * is removed before the new language is examined, so after a failure none from here is installed.
 * Only a translator that loaded and was installed is kept.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace {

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
    // Checked after the removal, so a change back to English takes effect.
    if (locale.language() == QLocale::English)
        return Status::Ok();
    const QString strFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto pTranslator = std::make_unique<QTranslator>();
    // "qtbase" holds the dialogs' and buttons' texts; the locale's fallbacks (zh_CN, zh) are tried.
    if (!pTranslator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), strFolder))
        return Status::Fail("no Qt translation qtbase for " + strLanguage.toStdString() + " in " +
                            strFolder.toStdString() + " (package qt6-translations-l10n)");
    if (!QCoreApplication::installTranslator(pTranslator.get()))
        return Status::Fail("Qt translation for " + strLanguage.toStdString() + " could not be installed");
    // Qt holds only the raw pointer; the move keeps the object at its address and alive.
    pInstalled = std::move(pTranslator);
    return Status::Ok();
}
