// Qt's own dialogs in the programs' language.
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <gtest/gtest.h>

#include "QtTranslations.h"

namespace {

// Each call builds a new box, because the standard buttons get their texts when they are created;
// an older box could still show the previous language. The & that marks the shortcut letter is
// removed.
QString ButtonText(QMessageBox::StandardButton button) {
    QMessageBox box(QMessageBox::NoIcon, "t", "x",
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    return box.button(button)->text().remove('&');
}

QString FileDialogLabel(const char* pszName) {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QLabel* pLabel = dialog.findChild<QLabel*>(pszName);
    return pLabel ? pLabel->text().remove('&') : QString("<none>");
}

} // namespace

// The steps build on each other: each install replaces the language of the one before. The test
// ends in English again.
TEST(QtTranslations, ChineseDialogsAndBackToEnglish) {
    ASSERT_TRUE(InstallQtTranslations(kDefaultUiLanguage));
    EXPECT_EQ(ButtonText(QMessageBox::Ok), QString::fromUtf8("确定"));
    EXPECT_EQ(ButtonText(QMessageBox::Cancel), QString::fromUtf8("取消"));
    EXPECT_EQ(ButtonText(QMessageBox::Yes), QString::fromUtf8("是(Y)"));
    EXPECT_EQ(ButtonText(QMessageBox::No), QString::fromUtf8("否(N)"));
    EXPECT_EQ(FileDialogLabel("lookInLabel"), QString::fromUtf8("查找范围："));
    EXPECT_EQ(FileDialogLabel("fileNameLabel"), QString::fromUtf8("文件名称(N)："));

    // The language can be changed again; English needs no catalogue.
    ASSERT_TRUE(InstallQtTranslations("en_US"));
    EXPECT_EQ(ButtonText(QMessageBox::Ok), "OK");
    EXPECT_EQ(FileDialogLabel("lookInLabel"), "Look in:");

    // The bare language code, as a language choice names it.
    ASSERT_TRUE(InstallQtTranslations("zh"));
    EXPECT_EQ(ButtonText(QMessageBox::Ok), QString::fromUtf8("确定"));
    ASSERT_TRUE(InstallQtTranslations("en"));

    // An unknown language fails with an error that names the package to install. The dialogs are
    // in English afterwards, as the call before had set them.
    const Status missing = InstallQtTranslations("tlh");
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.Error().find("qt6-translations-l10n"), std::string::npos);
    EXPECT_EQ(ButtonText(QMessageBox::Ok), "OK");
}

// Qt's socket and file errors go into English log lines: the catalogue leaves them alone while
// the dialogs beside them are translated.
TEST(QtTranslations, SystemErrorTextsStayEnglish) {
    ASSERT_TRUE(InstallQtTranslations(kDefaultUiLanguage));
    EXPECT_EQ(ButtonText(QMessageBox::Cancel), QString::fromUtf8("取消"));
    const struct {
        const char* pszContext;
        const char* pszText;
    } errors[] = {{"QNativeSocketEngine", "The bound address is already in use"},
                  {"QAbstractSocket", "Host not found"},
                  {"QIODevice", "file to open is a directory"},
                  {"QNetworkAccessFileBackend", "Request for opening non-local file %1"}};
    for (const auto& e : errors) {
        // The catalogue has them: without the filter they would come out Chinese.
        QTranslator plain;
        ASSERT_TRUE(plain.load(QLocale(kDefaultUiLanguage), "qtbase", "_",
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
        EXPECT_FALSE(plain.translate(e.pszContext, e.pszText).isEmpty()) << e.pszText;
        EXPECT_EQ(QCoreApplication::translate(e.pszContext, e.pszText), e.pszText);
    }
    ASSERT_TRUE(InstallQtTranslations("en"));
}
