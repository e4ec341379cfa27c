#pragma once
// The pictures of the bitmap buttons by resource id (the ids of the main window's button tables).
#include <QPixmap>

// The face with that resource id, or a null pixmap when the program has no such picture.
QPixmap LoadButtonFace(int nResourceId);
