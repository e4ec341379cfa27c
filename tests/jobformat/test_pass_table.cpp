/*
 * Checks the base pass count found from model and vertical resolution, and the pass counts, up to
 * 16, offered for a base.
 */
#include <gtest/gtest.h>

#include "PassTable.h"

TEST(PassTable, BaseByModelAndChoices) {
    struct Case {
        int nModel, nYDpi, nBase;
    } cases[] = {{7, 720, 2},  {36, 1440, 4}, {21, 720, 4}, {12, 720, 8},
                 {40, 600, 2}, {42, 1200, 4}, {7, 180, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(BasePassCount(c.nModel, c.nYDpi), c.nBase) << c.nModel << "/" << c.nYDpi;

    // A base of 0, as model 7 gives at 180 dpi, still offers sixteen choices.
    EXPECT_EQ(PassChoices(0).size(), 16u);
    EXPECT_EQ(PassChoices(1).front(), 1);
    EXPECT_EQ(PassChoices(1).back(), 16);
    EXPECT_EQ(PassChoices(2), (std::vector<int>{2, 4, 6, 8, 10, 12, 14, 16}));
    EXPECT_EQ(PassChoices(3), (std::vector<int>{3, 6, 9, 12, 15}));
    EXPECT_EQ(PassChoices(6), (std::vector<int>{6, 12}));
    EXPECT_EQ(PassChoices(8), (std::vector<int>{8, 16}));
    // Having multiples up to 16 is not enough: 5 gets no choices.
    for (int b : {5, 7, 9, 16})
        EXPECT_TRUE(PassChoices(b).empty()) << b;
}
