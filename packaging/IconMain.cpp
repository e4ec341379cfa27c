// vantrel-icons OUTDIR: the programs' icons for the hicolor theme, drawn by the code that
// draws their window icons, as OUTDIR/hicolor/<n>x<n>/apps/<name>.png.
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <cstdio>

#include "AppIcon.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: vantrel-icons OUTDIR\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen"); // a build step has no display
    QGuiApplication app(argc, argv);
    const struct {
        const char* pszName;
        QChar chLetter;
        QColor colour;
    } icons[] = {{"vantrel", 'V', QColor(0x3a, 0xa8, 0xe0)}, {"orbisk", 'O', QColor(0x1f, 0x5f, 0x9f)}};
    for (const auto& icon : icons) {
        const QIcon drawn = MakeLetterIcon(icon.chLetter, icon.colour, {48, 64, 128, 256});
        for (int nSize : {48, 64, 128, 256}) {
            const QString strDir =
                QString("%1/hicolor/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(nSize);
            const QString strFile = strDir + "/" + icon.pszName + ".png";
            if (!QDir().mkpath(strDir) || !drawn.pixmap(nSize, nSize).save(strFile, "PNG")) {
                std::fprintf(stderr, "vantrel-icons: cannot write %s\n", qPrintable(strFile));
                return 1;
            }
        }
    }
    return 0;
}
