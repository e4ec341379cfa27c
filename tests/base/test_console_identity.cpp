// The console's name and location as every view gets them from the profile.
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ConsoleIdentity.h"
#include "IniFile.h"

namespace fs = std::filesystem;

namespace {
std::string Repeat(const std::string& str, int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += str;
    return s;
}
} // namespace

TEST(ConsoleIdentity, TextIsTrimmedFreeOfControlsAndCutAtACharacter) {
    const struct {
        std::string strIn;
        std::size_t nMax;
        std::string strOut;
    } cases[] = {
        {"  Press 7 \t", 63, "Press 7"},
        {"a\tb\nc\x7f", 63, "a b c"},
        {"\t \n", 63, ""},
        {std::string(70, 'x'), 63, std::string(63, 'x')},
        // 3-byte characters: 21 of them fill 63 bytes; a 22nd is dropped whole, never split.
        {Repeat("印", 22), 64, Repeat("印", 21)},
        {"abc  defg", 5, "abc"}, // no space left at the cut
        // GBK bytes of "车间" as a Chinese Windows editor saves them, and a cut-off character.
        {"\xB3\xB5\xBC\xE4 B", 63, "???? B"},
        {"a\xE5\x8D", 63, "a??"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanIdentityText(c.strIn, c.nMax), c.strOut) << c.strIn;
}

TEST(ConsoleIdentity, TheHostNameUnlessTheProfileNamesTheConsole) {
    const fs::path dir = fs::temp_directory_path() / ("vantrel-identity-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    CIniFile profile((dir / "vantrel.ini").string());
    EXPECT_EQ(ReadConsoleIdentity(profile, "vm"), (SConsoleIdentity{"vm", ""}));
    EXPECT_EQ(ReadConsoleIdentity(profile, ""), (SConsoleIdentity{"vantrel", ""}));
    ASSERT_TRUE(profile.WriteString("Setup", "Name", "   "));
    EXPECT_EQ(ReadConsoleIdentity(profile, "vm").strName, "vm");
    ASSERT_TRUE(profile.WriteString("Setup", "Name", " Press 7 "));
    ASSERT_TRUE(profile.WriteString("Setup", "Location", "Hall B\tbay 3"));
    EXPECT_EQ(ReadConsoleIdentity(profile, "vm"), (SConsoleIdentity{"Press 7", "Hall B bay 3"}));
    fs::remove_all(dir);
}
