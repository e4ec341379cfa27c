#pragma once
// Switches the C library's number formatting to a locale with a decimal comma for one test, as
// a Qt program gets it from the environment; restores the previous locale when it goes.
#include <clocale>
#include <string>

class CCommaLocale {
public:
    CCommaLocale() {
        const char* pszOld = std::setlocale(LC_NUMERIC, nullptr);
        m_strOld = pszOld ? pszOld : "C";
        for (const char* pszName : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8", "de_DE"})
            if (std::setlocale(LC_NUMERIC, pszName)) {
                m_bActive = *std::localeconv()->decimal_point == ',';
                if (m_bActive)
                    return;
            }
        std::setlocale(LC_NUMERIC, m_strOld.c_str());
    }
    ~CCommaLocale() { std::setlocale(LC_NUMERIC, m_strOld.c_str()); }
    CCommaLocale(const CCommaLocale&) = delete;
    CCommaLocale& operator=(const CCommaLocale&) = delete;

    // False when no such locale is installed.
    bool Active() const { return m_bActive; }

private:
    std::string m_strOld;
    bool m_bActive = false;
};
