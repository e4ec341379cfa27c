#pragma once
// A fresh palvo folder per test, and the QApplication the pages need.
#include <gtest/gtest.h>
#include <string>

class CPalvoTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Ends the library's pages and values, as a restart does.
    static void Restart();
    // Runs the deletions the library deferred.
    static void FlushDeletes();

    std::string IniPath() const { return m_strFolder + "/palvo.ini"; }
    std::string ReadIni() const;
    void WriteIni(const std::string& strText) const;

    std::string m_strRoot;   // removed after the test
    std::string m_strFolder; // PALVO_HOME
};
