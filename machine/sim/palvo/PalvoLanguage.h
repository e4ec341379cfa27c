#pragma once
// The language of the pages: the library's own translations (translations/palvo_<code>.ts,
// built in), chosen by the application's default locale as Qt's widgets choose theirs. Chinese,
// the language the pages are written in, when the library has no translation for it.
#include <QString>

// Installs the translation for the default locale's language, or takes the last one away.
void FollowApplicationLocale();

// A text of the pages in that language.
QString PalvoText(const char* pszChinese);
