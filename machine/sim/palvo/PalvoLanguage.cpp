/*
 * Keeps at most one translator installed, and looks texts up at the moment of the call, so strings
 * fetched earlier keep their old language.
 */
#include "PalvoLanguage.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace {

std::unique_ptr<QTranslator> g_pTranslator;
QString g_strInstalled; // the language g_pTranslator holds

} // namespace

void FollowApplicationLocale() {
    const QString strCode = QLocale::languageToCode(QLocale().language());
    if (g_pTranslator && strCode == g_strInstalled)
        return;
    if (g_pTranslator) {
        QCoreApplication::removeTranslator(g_pTranslator.get());
        g_pTranslator.reset();
        g_strInstalled.clear();
    }
    auto pTranslator = std::make_unique<QTranslator>();
    // A failed load leaves both globals empty, so the next call tries again.
    if (!pTranslator->load(QStringLiteral(":/palvo/i18n/palvo_%1.qm").arg(strCode)))
        return; // Chinese, or a language the library does not speak
    QCoreApplication::installTranslator(pTranslator.get());
    // Qt does not take ownership of an installed translator, so the global keeps it alive.
    g_pTranslator = std::move(pTranslator);
    g_strInstalled = strCode;
}

QString PalvoText(const char* pszChinese) {
    return QCoreApplication::translate("CPalvoPage", pszChinese);
}
