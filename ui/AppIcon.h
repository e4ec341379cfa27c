#pragma once
// The programs' window icons: a bold letter on a rounded square, drawn at run time in the
// sizes a task bar asks for, so no picture file has to be shipped.
#include <QColor>
#include <QIcon>

QIcon MakeLetterIcon(QChar chLetter, const QColor& background);
