/*
 * Checks two pure helpers by their exact output: the progress, remaining time and page texts for a
 * running job, and the bitmap name made from a job's path.
 */
#include <gtest/gtest.h>

#include "PreviewPath.h"
#include "PrintProgress.h"

TEST(PrintProgress, TextsOfTheRunningRow) {
    PrintProgressInput in;
    in.nTotalLines = 1000;
    in.nCopies = 2;
    in.nCopyIndex = 1; // the second copy begins
    in.nWidthPixels = 7200;
    in.nXDpi = 720;
    in.nYDpi = 720;
    in.nAreaLines = 1000;
    PrintProgressTexts t = ComputePrintProgress(in);
    EXPECT_EQ(t.strProgress, "50%(Page2)0.0");
    EXPECT_EQ(t.strRemaining, "0:0:0");

    // 720 lines of a 254 mm wide job: 0.254 m x 0.0254 m... and an hour and more left.
    in.nCopyIndex = 0;
    in.nSentLines = 720;
    in.nAreaLines = 720 * 100;
    // Time left follows from the pace so far: 72000 - 720 lines at 83.3 ms are 5940 s, or 1:39:0.
    // The 36% is 0.72 of the first of two copies.
    in.nElapsedMs = 60000; // 83.3 ms a line
    t = ComputePrintProgress(in);
    EXPECT_EQ(t.strProgress, "36%(Page1)0.0");
    EXPECT_EQ(t.strRemaining, "1:39:0");
    EXPECT_DOUBLE_EQ(t.dFraction, 0.72);

    EXPECT_EQ(FinishedProgressText(3), "100 %(Page 3)");
}

TEST(PreviewPath, ReplacesSeparatorsDotsAndColons) {
    EXPECT_EQ(PreviewBitmapName("E:\\jobs\\a.b.prn"), "E__jobs_a_b_prn.bmp");
    EXPECT_EQ(PreviewBitmapName("/spool/20260101120000/20260101120000.prn"),
              "_spool_20260101120000_20260101120000_prn.bmp");
    // A slash at the end of the home is optional.
    EXPECT_EQ(PreviewBitmapPath("/home/op/vantrel/", "/a.prn"), "/home/op/vantrel/Preview/_a_prn.bmp");
    EXPECT_EQ(PreviewBitmapPath("/home/op/vantrel", "temp"), "/home/op/vantrel/Preview/temp.bmp");
}
