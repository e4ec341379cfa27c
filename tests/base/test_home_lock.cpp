// The home's lock: the kernel's, so whatever a power cut left in the file never stops a start,
// while a live holder keeps every other out and is named.
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FileUtil.h"
#include "HomeLock.h"

namespace fs = std::filesystem;

namespace {

void WriteBytes(const std::string& strPath, const std::string& bytes) {
    std::ofstream(strPath, std::ios::binary) << bytes;
}

} // namespace

TEST(HomeLock, WhatAFileHoldsNeverStopsAStartAndALiveHolderIsNamed) {
    const fs::path dir = fs::temp_directory_path() / ("vantrel-lock-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string strLock = (dir / "vantrel.lock").string();
    const struct {
        const char* pszCase;
        std::optional<std::string> content; // none: no file
    } cases[] = {{"no file", std::nullopt},
                 {"empty", std::string()},
                 {"garbage", std::string("\x00\xff\x13 not a lock\n\n", 17)},
                 {"a dead process", std::string("999999999\nvantrel\nelsewhere\n")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        fs::remove(strLock);
        if (c.content)
            WriteBytes(strLock, *c.content);
        CHomeLock first;
        ASSERT_TRUE(first.Take(strLock, "vantrel"));
        const auto holder = CHomeLock::ParseHolder(*ReadWholeFile(strLock));
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->nPid, ::getpid());
        EXPECT_EQ(holder->strProgram, "vantrel");

        // Another open of the same file is another holder to the kernel: it is kept out.
        CHomeLock second;
        EXPECT_FALSE(second.Take(strLock, "vantrel"));
        ASSERT_TRUE(second.Holder());
        EXPECT_EQ(second.Holder()->nPid, ::getpid());
    }
    {
        CHomeLock again; // the last holder went with its object
        EXPECT_TRUE(again.Take(strLock, "vantrel"));
    }
    EXPECT_FALSE(CHomeLock::ParseHolder("12x\nvantrel\nhost\n"));
    EXPECT_FALSE(CHomeLock::ParseHolder("12\nvantrel\n"));
    fs::remove_all(dir);
}
