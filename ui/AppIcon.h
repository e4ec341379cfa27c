#pragma once
// The programs' window icons: a bold letter on a rounded square, drawn at run time in the
// sizes a task bar asks for, so no picture file has to be shipped.
#include <QColor>
#include <QIcon>
#include <vector>

// The install's theme icons are drawn by the same code at their larger sizes.
QIcon MakeLetterIcon(QChar chLetter, const QColor& background,
                     const std::vector<int>& sizes = {16, 32, 48, 64});
