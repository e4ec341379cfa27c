// vantrel-ctl's command line: what each command line asks of the console, and the usage errors
// that never reach it.
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CtlArgs.h"

namespace {

// The parser is called directly with the words after the program name and a made-up environment,
// so no process starts. Each block tests cmd before reading through it.
TEST(CtlArgs, CommandsOptionsAndTheEnvironment) {
    const SCtlEnvironment env{"console.local:8080/", "", ""};
    auto cmd = ParseCtlArgs({"hold", "12", "--until", "22:30"}, env);
    ASSERT_TRUE(cmd) << cmd.Error();
    EXPECT_EQ(cmd->strConsole, "http://console.local:8080");
    EXPECT_EQ(cmd->strVerb, "hold");
    EXPECT_EQ(cmd->nJob, 12);
    EXPECT_EQ(cmd->strUntil, "22:30");

    cmd = ParseCtlArgs({"--console", "https://10.0.0.7:8443", "--key", "k1", "delete", "3", "--files"}, env);
    ASSERT_TRUE(cmd) << cmd.Error();
    // The option wins over the environment's console, and a scheme already given stays.
    EXPECT_EQ(cmd->strConsole, "https://10.0.0.7:8443");
    EXPECT_EQ(cmd->strKey, "k1");
    EXPECT_TRUE(cmd->bFiles);

    cmd = ParseCtlArgs({"stop-after-current", "on"}, env);
    ASSERT_TRUE(cmd);
    EXPECT_TRUE(cmd->bOn);

    // A key file's first line, unless a key is given on the line.
    const std::string strKeyFile =
        (std::filesystem::temp_directory_path() / ("vantrel-ctl-key-" + std::to_string(::getpid()))).string();
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // parser looks. Both the carriage return and the newline must go from the key.
    std::ofstream(strKeyFile) << "vk_secret\r\n";
    cmd = ParseCtlArgs({"status"}, {"c:1", "", strKeyFile});
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->strKey, "vk_secret");
    cmd = ParseCtlArgs({"--key", "given", "status"}, {"c:1", "", strKeyFile});
    EXPECT_EQ(cmd->strKey, "given");
    std::filesystem::remove(strKeyFile);
    // A missing key file has to be an error, not an empty key.
    EXPECT_FALSE(ParseCtlArgs({"status"}, {"c:1", "", strKeyFile})) << "an unreadable key file is said";
}

TEST(CtlArgs, UsageErrors) {
    const SCtlEnvironment env{"c:1", "", ""};
    // Rows such as release with --until and status with --files use an option that is accepted
    // with another command.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"hold"},
        {"hold", "x"},
        {"hold", "0"},
        {"hold", "-3"},
        {"hold", "1", "2"},
        {"hold", "1", "--until", "25:00"},
        {"release", "1", "--until", "10:00"},
        {"stop-after-current", "maybe"},
        {"status", "--files"},
        {"jobs", "--name", "x"},
        {"submit"},
        {"status", "--bogus"},
        {"status", "--console"},
    };
    for (const auto& args : bad)
        EXPECT_FALSE(ParseCtlArgs(args, env)) << ::testing::PrintToString(args);
    // Neither the line nor the environment names a console here.
    EXPECT_FALSE(ParseCtlArgs({"status"}, {})) << "no console named anywhere";
}

} // namespace
