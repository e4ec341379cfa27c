#pragma once
// A string table text as Qt shows it.
#include <QString>

#include "StringTable.h"

inline QString Res(int nId) {
    return QString::fromUtf8(LoadResString(nId));
}
