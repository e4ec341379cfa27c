#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ButtonFaces.h"
#include "ConfigArchive.h"
#include "Language.h"
#include "OrbiskStrings.h"
#include "StringTable.h"

namespace {

// The printf directives of a text in order ("%d", "%.2f", "%s"), and Qt's "%p" of progress bars.
std::vector<std::string> Directives(const std::string& str) {
    static const QRegularExpression re(
        QStringLiteral("%[-+ #0]*\\d*(?:\\.\\d+)?(?:hh|h|ll|l|z)?[diouxXeEfgGscp%]"));
    std::vector<std::string> found;
    auto it = re.globalMatch(QString::fromStdString(str));
    while (it.hasNext())
        found.push_back(it.next().captured().toStdString());
    return found;
}

bool HasCjk(const std::string& str) {
    static const QRegularExpression re(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    return re.match(QString::fromStdString(str)).hasMatch();
}

std::uint64_t Fnv(std::uint64_t h, const std::string& str) {
    for (unsigned char c : str)
        h = (h ^ c) * 1099511628211ull;
    return (h ^ 0) * 1099511628211ull;
}

class Language : public ::testing::Test {
protected:
    void TearDown() override {
        lang::Install(lang::kChinese);
        SetOrbiskTranslation(nullptr);
    }
};

} // namespace

// The Chinese texts are the operators' words: the ids up to 91 keep their bytes exactly, and
// Chinese shows the table's own texts.
TEST_F(Language, ChineseTableKeepsItsBytes) {
    ASSERT_TRUE(lang::Install(lang::kChinese));
    std::uint64_t h = 1469598103934665603ull;
    int nCount = 0;
    for (const ResString& entry : ResStringTable()) {
        EXPECT_EQ(LoadResString(entry.nId), entry.pszText) << "id " << entry.nId;
        if (entry.nId > 91)
            continue;
        h = Fnv(Fnv(h, std::to_string(entry.nId)), entry.pszText);
        ++nCount;
    }
    EXPECT_EQ(nCount, 84);
    EXPECT_EQ(h, 0x3fc8927f0f1b4688ull);
}

// Every built-in language has a text for every id of both tables, with no Chinese left in it and
// the same directives in the same order (a swapped %s and %d would crash the formatting).
TEST_F(Language, EveryIdHasATranslationWithTheSameDirectives) {
    const QStringList codes = lang::Available();
    ASSERT_GE(codes.size(), 2);
    EXPECT_EQ(codes.front(), "zh");
    EXPECT_TRUE(codes.contains("en"));
    for (const QString& strCode : codes.mid(1)) {
        SCOPED_TRACE(strCode.toStdString());
        ASSERT_TRUE(lang::Install(strCode));
        EXPECT_EQ(lang::Current(), strCode);
        for (const ResString& entry : ResStringTable()) {
            const std::string str = LoadResString(entry.nId);
            EXPECT_FALSE(HasCjk(str)) << "id " << entry.nId << ": " << str;
            EXPECT_EQ(Directives(str), Directives(entry.pszText)) << "id " << entry.nId << ": " << str;
        }
        SetOrbiskTranslation([](const char* psz) { return lang::Translate("OrbiskStrings", psz); });
        for (const auto& [nId, pszChinese] : OrbiskSourceTexts()) {
            const std::string str = OrbiskText(nId);
            EXPECT_FALSE(str.empty()) << "Orbisk id " << nId;
            EXPECT_FALSE(HasCjk(str)) << "Orbisk id " << nId << ": " << str;
            EXPECT_EQ(Directives(str), Directives(pszChinese)) << "Orbisk id " << nId << ": " << str;
        }
        // Bytes that a file holds and that are read back stay the same in every language.
        EXPECT_EQ(ManualPlaceholderBytes(), std::string(OrbiskSourceText(IDS_MANUAL_PLACEHOLDER)) + '\0');
        EXPECT_TRUE(HasCjk(ManualPlaceholderBytes()));
    }
    ASSERT_TRUE(lang::Install(lang::kChinese));
    SetOrbiskTranslation(nullptr);
    EXPECT_STREQ(LoadResString(6), "打印控制软件");
    EXPECT_STREQ(OrbiskText(IDS_MAIN_TITLE), "配置管理器");
    EXPECT_EQ(lang::Current(), "zh");
}

// Each .ts is complete, the console's and the parameter pages': a text added to the sources
// without its translation shows here once the update_translations target has been run. A
// translation keeps its source's directives in their order, as the code formats with it.
TEST(Translations, EveryMessageIsFinishedWithTheSameDirectives) {
    const struct {
        const char* pszFolder;
        const char* pszPattern;
    } catalogues[] = {{VANTREL_SOURCE_DIR "/resources/translations", "vantrel_*.ts"},
                      {VANTREL_SOURCE_DIR "/machine/sim/palvo/translations", "palvo_*.ts"}};
    for (const auto& catalogue : catalogues) {
        const QDir dir(QString::fromUtf8(catalogue.pszFolder));
        const QStringList files = dir.entryList({catalogue.pszPattern}, QDir::Files);
        ASSERT_FALSE(files.isEmpty()) << catalogue.pszPattern;
        for (const QString& strFile : files) {
            QFile file(dir.filePath(strFile));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << strFile.toStdString();
            QXmlStreamReader xml(&file);
            QString strSource;
            int nMessages = 0;
            while (!xml.atEnd()) {
                if (xml.readNext() != QXmlStreamReader::StartElement)
                    continue;
                if (xml.name() == u"source") {
                    strSource = xml.readElementText();
                } else if (xml.name() == u"translation") {
                    ++nMessages;
                    const QString strType = xml.attributes().value("type").toString();
                    const QString strText = xml.readElementText();
                    EXPECT_TRUE(strType.isEmpty() && !strText.isEmpty())
                        << strFile.toStdString() << ": " << strSource.toStdString();
                    EXPECT_EQ(Directives(strText.toStdString()), Directives(strSource.toStdString()))
                        << strFile.toStdString() << ": " << strSource.toStdString();
                }
            }
            EXPECT_FALSE(xml.hasError()) << strFile.toStdString() << ": " << xml.errorString().toStdString();
            EXPECT_GT(nMessages, 0) << strFile.toStdString();
        }
    }
}

// The default locale speaks the language shown, so that Qt's widgets and the parameter pages
// follow it; Chinese gives the system's locale back where the system leads to Chinese.
TEST_F(Language, TheDefaultLocaleSpeaksTheLanguageShown) {
    ASSERT_TRUE(lang::Install("en"));
    EXPECT_EQ(QLocale().language(), QLocale::English);
    ASSERT_TRUE(lang::Install(lang::kChinese));
    if (lang::FromSystem() == lang::kChinese)
        EXPECT_EQ(QLocale(), QLocale::system());
    else
        EXPECT_EQ(QLocale().language(), QLocale::Chinese);
}

TEST(LanguageChoice, OptionThenProfileThenSystem) {
    const QString strSystem = lang::FromSystem();
    struct Case {
        const char* pszOption;
        const char* pszProfile;
        QString strExpected;
        bool bWarns;
    };
    const Case cases[] = {
        {"en", "zh", "en", false},   {"zh", "en", "zh", false},  {"", "en", "en", false},
        {"", " zh ", "zh", false},   {"", "", strSystem, false}, {"", "fr", strSystem, true},
        {"", "EN", strSystem, true},
    };
    for (const Case& c : cases) {
        QString strWarning;
        EXPECT_EQ(lang::Choose(c.pszOption, c.pszProfile, &strWarning), c.strExpected)
            << c.pszOption << "/" << c.pszProfile;
        EXPECT_EQ(!strWarning.isEmpty(), c.bWarns) << c.pszOption << "/" << c.pszProfile;
    }
    EXPECT_FALSE(lang::IsAvailable(""));
    EXPECT_FALSE(lang::IsAvailable("xx"));
    EXPECT_FALSE(lang::Install("xx"));
}

TEST(LanguageChoice, SystemLocaleEnglishOrElseChinese) {
    EXPECT_EQ(lang::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates)), "en");
    EXPECT_EQ(lang::FromLocale(QLocale(QLocale::English, QLocale::UnitedKingdom)), "en");
    EXPECT_EQ(lang::FromLocale(QLocale(QLocale::Chinese, QLocale::China)), "zh");
    EXPECT_EQ(lang::FromLocale(QLocale(QLocale::German, QLocale::Germany)), "zh");
    EXPECT_EQ(lang::FromLocale(QLocale::c()), "zh");
}

// Faces are drawn from their labels: in every language each label is translated and fits its
// face; the Chinese ones keep the sizes they always had.
TEST_F(Language, ButtonLabelsFitTheirFaces) {
    for (const QString& strCode : lang::Available()) {
        SCOPED_TRACE(strCode.toStdString());
        ASSERT_TRUE(lang::Install(strCode));
        for (auto table : {MainBarButtons(), LeftBarButtons(), LowerBarButtons()})
            for (const ButtonFaceSet& set : table) {
                if (!*set.pszLabel)
                    continue; // exit and minimise show a cross and a dash
                const QString strLabel = ButtonLabel(set);
                const int nWidth = (set.nId == 8009 || set.nId == 8036 ? 55 : 60) - 6;
                const QFont font = FittingLabelFont(strLabel, nWidth);
                EXPECT_LE(QFontMetricsF(font).horizontalAdvance(strLabel), nWidth)
                    << strLabel.toStdString() << " at " << font.pixelSize() << " px";
                if (strCode == lang::kChinese) {
                    EXPECT_EQ(strLabel, QString::fromUtf8(set.pszLabel));
                    EXPECT_EQ(font.pixelSize(), strLabel.size() > 3 ? 11 : 12) << set.pszLabel;
                } else {
                    EXPECT_FALSE(HasCjk(strLabel.toStdString())) << set.pszLabel;
                }
            }
    }
}

// A face shows its label in the language shown, also after a face was drawn in another one.
TEST_F(Language, FacesAreDrawnInTheLanguageShown) {
    const ButtonFaceSet& open = MainBarButtons().front();
    ASSERT_TRUE(lang::Install(lang::kChinese));
    const QImage chinese = LoadButtonFace(open.nNormal).toImage();
    ASSERT_TRUE(lang::Install("en"));
    const QImage english = LoadButtonFace(open.nNormal).toImage();
    EXPECT_NE(english, chinese);
    ASSERT_TRUE(lang::Install(lang::kChinese));
    EXPECT_EQ(LoadButtonFace(open.nNormal).toImage(), chinese);
}
