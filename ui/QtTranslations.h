#pragma once
// Qt's own texts (the file dialog, the buttons of every message box) in the programs' language,
// from Qt's translation catalogues (Debian's qt6-translations-l10n). Call after the application
// object exists; calling again replaces the language.
#include <QString>

#include "Result.h"

// The language the programs speak unless told otherwise.
inline const QString kDefaultUiLanguage = QStringLiteral("zh_CN");

// strLanguage: a locale name ("zh_CN", "en_US"). English is Qt's own and needs no catalogue; for
// any other language a missing catalogue fails, and Qt's texts stay English.
Status InstallQtTranslations(const QString& strLanguage);
