/*
 * Finds the built-in translations, decides which language to show and swaps Qt's translator, the
 * string table's translation and the default locale together. Chinese is the language of the
 * source texts, so it needs no translation file and is what remains when nothing is installed.
 * Install() alone changes the shared translator and current code, and Translate() reads the
 * translator it left. TranslateInto() keeps translators of its own under a lock and leaves the
 * installed language alone.
 */
#include "Language.h"

#include <QCoreApplication>
#include <QDir>
#include <QTranslator>
#include <map>
#include <memory>
#include <mutex>

#include "StringTable.h"

namespace {

constexpr const char* kResourceFolder = ":/i18n/";
constexpr const char* kFilePrefix = "vantrel_";

// Null while Chinese is shown. QCoreApplication does not take ownership of an installed
// translator, so this pointer keeps it alive.
std::unique_ptr<QTranslator> g_pTranslator;
QString g_strCurrent = lang::kChinese;

QString QmPath(const QString& strCode) {
    return QString(kResourceFolder) + kFilePrefix + strCode + ".qm";
}

// Qt's widgets and the libraries whose pages the console shows take their language from the
// default locale. The system's locale stays the default where it leads to the same language,
// so that its number and date formats are kept.
void SetDefaultLocale(const QString& strCode) {
    // With "en" on a British system the default stays en_GB. With "zh" on that same system it
    // becomes QLocale("zh").
    const QLocale system = QLocale::system();
    QLocale::setDefault(lang::FromLocale(system) == strCode ? system : QLocale(strCode));
}

} // namespace

namespace lang {

QStringList Available() {
    QStringList codes{kChinese};
    const QStringList files =
        QDir(kResourceFolder).entryList({QString(kFilePrefix) + "*.qm"}, QDir::Files, QDir::Name);
    for (const QString& strFile : files) {
        // "vantrel_en.qm" loses its 8-character prefix, then the 3 characters of ".qm", which
        // leaves "en".
        const QString strCode = strFile.mid(int(qstrlen(kFilePrefix))).chopped(3);
        // A file with nothing between prefix and suffix gives no code, and a "zh" file must not
        // list Chinese twice.
        if (!strCode.isEmpty() && !codes.contains(strCode))
            codes << strCode;
    }
    return codes;
}

bool IsAvailable(const QString& strCode) {
    return !strCode.isEmpty() && Available().contains(strCode);
}

QString FromLocale(const QLocale& locale) {
    return locale.language() == QLocale::English ? QStringLiteral("en") : QString(kChinese);
}

QString FromSystem() {
    return FromLocale(QLocale::system());
}

QString Choose(const QString& strOption, const QString& strProfile, QString* pstrWarning) {
    if (IsAvailable(strOption))
        return strOption;
    // Blanks around the profile's value are ignored, so " en " counts as "en". A blank value means
    // no choice was made and gives no warning.
    const QString strSetting = strProfile.trimmed();
    if (IsAvailable(strSetting))
        return strSetting;
    if (!strSetting.isEmpty() && pstrWarning)
        *pstrWarning =
            QStringLiteral("unknown language '%1' in the profile; following the system").arg(strSetting);
    return FromSystem();
}

QString DisplayName(const QString& strCode) {
    if (strCode == kChinese)
        return QStringLiteral("中文");
    if (strCode == "en")
        return QStringLiteral("English");
    return QLocale(strCode).nativeLanguageName();
}

bool Install(const QString& strCode) {
    if (!IsAvailable(strCode))
        return false;
    // The old translator is taken out of the application before it is destroyed. From here on a
    // failure leaves Chinese, not the language shown before.
    if (g_pTranslator) {
        QCoreApplication::removeTranslator(g_pTranslator.get());
        g_pTranslator.reset();
    }
    g_strCurrent = kChinese;
    SetResStringTranslation(nullptr);
    // Done before installTranslator(), which sends a LanguageChange event: whoever rebuilds texts
    // on that event already finds the new default locale.
    SetDefaultLocale(strCode);
    if (strCode == kChinese)
        return true;
    auto pTranslator = std::make_unique<QTranslator>();
    if (!pTranslator->load(QmPath(strCode))) {
        // The translator and the current code are already back at Chinese, so the locale has to
        // follow them.
        SetDefaultLocale(kChinese);
        return false;
    }
    QCoreApplication::installTranslator(pTranslator.get());
    g_pTranslator = std::move(pTranslator);
    g_strCurrent = strCode;
    // The function captures nothing and goes through Translate(), so each lookup uses the
    // translator installed at that moment.
    SetResStringTranslation([](const ResString& entry) { return Translate("StringTable", entry.pszText); });
    return true;
}

QString Current() {
    return g_strCurrent;
}

std::string Translate(const char* pszContext, const char* pszSource) {
    if (!g_pTranslator)
        return {};
    // The translator is asked directly because QCoreApplication::translate() gives the source text
    // back when it finds nothing, and callers could not tell that from a translation.
    const QString str = g_pTranslator->translate(pszContext, pszSource);
    return str.isEmpty() ? std::string() : str.toStdString();
}

std::string TranslateInto(const QString& strCode, const char* pszContext, const char* pszSource) {
    static std::mutex csTranslators;
    static std::map<QString, std::unique_ptr<QTranslator>> translators; // each loaded once
    // Checked before the map is touched, so an unknown code never gets an entry.
    if (strCode == kChinese || !IsAvailable(strCode))
        return {};
    // Held during the lookup as well as the load, since threads share both the map and its
    // translators.
    std::lock_guard lock(csTranslators);
    // A new code gets a null entry, loaded just below. If the load fails, the empty translator
    // stays in the map, so the file is not tried again and later lookups give "".
    std::unique_ptr<QTranslator>& pTranslator = translators[strCode];
    if (!pTranslator) {
        pTranslator = std::make_unique<QTranslator>();
        if (!pTranslator->load(QmPath(strCode)))
            return {};
    }
    const QString str = pTranslator->translate(pszContext, pszSource);
    return str.isEmpty() ? std::string() : str.toStdString();
}

} // namespace lang
