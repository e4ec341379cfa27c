#pragma once
// The language the programs show: Chinese, the language their texts are written in, or one of
// the translations built into them (resources/translations/vantrel_<code>.ts).
#include <QLocale>
#include <QString>
#include <QStringList>
#include <string>

namespace lang {

inline constexpr const char* kChinese = "zh";

// "zh" first, then the code of every translation built in.
QStringList Available();
bool IsAvailable(const QString& strCode);

// "en" when the locale's language is English, "zh" for any other.
QString FromLocale(const QLocale& locale);
QString FromSystem();

// The language to show: a --lang value wins, then the profile's value, then the system's.
// An unknown value is skipped and named in *pstrWarning.
QString Choose(const QString& strOption, const QString& strProfile, QString* pstrWarning = nullptr);

// The name a language choice shows: its own name ("中文", "English").
QString DisplayName(const QString& strCode);

// Installs the translation of strCode on the running application, shows the console's string
// table in it and makes the default QLocale speak it (the parameter pages follow that); "zh"
// takes every translation away again. False for an unknown code.
bool Install(const QString& strCode);
// The code Install() last set; "zh" before any call.
QString Current();

// pszSource translated in pszContext; "" when the installed language has no other text for it.
std::string Translate(const char* pszContext, const char* pszSource);

// pszSource translated into the language strCode without installing it, for a reader who asked
// for another language than the programs show (the status page); "" for Chinese, a language
// not built in, or a text it has no other text for. Safe from any thread.
std::string TranslateInto(const QString& strCode, const char* pszContext, const char* pszSource);

} // namespace lang
