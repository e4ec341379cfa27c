/*
 * Checks the table of interface texts from three sides: the exact bytes of chosen texts, the shape
 * of the whole table, and the constants that name its ids. Lookups go through LoadResString, which
 * must give an empty text for an unknown id, while ResStringTable exposes the entries to the tests
 * that walk them. The tests share no state and can run in any order. What they prove fits
 * together, though: the walk shows that ids ascend without repeats, the name list is then matched
 * against that order, and a last test ties easily confused names to their texts.
 */
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StringIds.h"
#include "StringTable.h"

namespace {

// Keeps trailing blanks countable in the expected texts: Blanks(14) shows its length, where
// fourteen spaces before a closing quote would not.
std::string Blanks(int n) {
    return std::string(n, ' ');
}

} // namespace

TEST(StringTable, TextsAreExactBytes) {
    // The expected text is a std::string so that Blanks can be joined to it, and so that the
    // comparison below is by content, not by address.
    struct Case {
        int nId;
        std::string strText;
    };
    // Punctuation and blanks count as much as the words: id 24 has a full-width colon where id 40
    // has ASCII ones, and the last line of id 40 has a blank before its line break. Ids 38 and 45
    // are separate entries that share one text.
    const Case cases[] = {
        {1, "喷头状态图"},
        {6, "打印控制软件"},
        {20, "快速"},
        {23, "剩余缓冲区空间为 %d M" + Blanks(3)},
        {24, "服务器地址：%s" + Blanks(14)},
        {27, "发送脉冲:%d  反馈脉冲:%d  %s" + Blanks(18)},
        {38, "准备打印"},
        {40, "文件名:%s\n"
             "文件大小:%s\n"
             "作业宽度:%d mm\n"
             "作业高度:%d mm\n"
             "面积:%.2f平方\n"
             "颜色数:%d\n"
             "文件代码:%s\n"
             "YDPI:%d \n"},
        {45, "准备打印"},
        {46, "此设备不能够打印图像长度超过%.1fm"},
        {47, "您所选定的磁盘剩余空间太小,请选择其它磁盘"},
        {48, "打印机忙，请先停止打印机!"},
        {56, "打印机喷头M清洗中..."},
        {59, "打印机喷头LM清洗中..."},
        {75, "打印机错误"},
        {82, "电路板上18P薄膜线出现问题，更换18P的薄膜线"},
        {86, "提示"},
        {91, "垂直校准图"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadResString(c.nId), c.strText) << "id " << c.nId;
    }
}

TEST(StringTable, UnknownIdGivesEmptyText) {
    // Covers both ends of int, negative and zero ids, and gaps inside the table: 28 lies between
    // 27 and 38, which both have texts. An id that is given a text later has to leave this list.
    for (int nId : {INT_MIN, -1, 0, 28, 43, 70, 71, 85, 92, 1080, INT_MAX}) {
        const char* psz = LoadResString(nId);
        // The result for an unknown id is a pointer to an empty text, not a null pointer, so a
        // caller can use it as a string without testing it first.
        ASSERT_NE(psz, nullptr) << "id " << nId;
        EXPECT_STREQ(psz, "") << "id " << nId;
    }
}

// Walks the whole table: the binary search relies on the order, and an empty
// entry could not be told apart from a missing one.
TEST(StringTable, SortedUniqueAndEveryEntryFound) {
    const auto table = ResStringTable();
    // With an empty table the loop would not run and the test would pass without checking
    // anything.
    ASSERT_FALSE(table.empty());
    // Starting at INT_MIN lets the first entry pass the order check and makes the id just below it
    // count as a gap to be looked up.
    int nPrevId = INT_MIN;
    for (const ResString& entry : table) {
        // The comparison is strict because a repeated id would leave the binary search free to
        // return either of the two entries.
        EXPECT_GT(entry.nId, nPrevId) << "id " << entry.nId << " out of order or repeated";
        EXPECT_STRNE(entry.pszText, "") << "id " << entry.nId;
        // Both sides are char pointers, so this compares addresses: the lookup has to return the
        // table's own pointer for this entry, not merely an equal text.
        EXPECT_EQ(LoadResString(entry.nId), entry.pszText) << "id " << entry.nId;
        // Looks up the id directly below an entry when the previous entry does not have it. If 29
        // follows 27, then 28 is looked up and must give an empty text; if 28 follows 27, nothing
        // is looked up. A wider gap is tested at its upper end only.
        if (entry.nId - 1 != nPrevId) {
            EXPECT_STREQ(LoadResString(entry.nId - 1), "") << "gap before id " << entry.nId;
        }
        // Reached even after a failed check, since the EXPECT macros do not leave the loop. Each
        // entry is therefore compared with its direct predecessor, and one misplaced id does not
        // hide later ones.
        nPrevId = entry.nId;
    }
}

// Every entry of the table has a name and every name an entry.
TEST(StringIds, NameEveryEntryOfTheTable) {
    // Kept by hand, in an order that does not matter because the list is sorted below. A new table
    // entry needs its constant here as well, and a removed one has to go from both, or the final
    // comparison fails.
    std::vector<int> named = {
        kStrPatternNozzleState,
        kStrPatternSameColour,
        kStrPatternEachColour,
        kStrPatternBidirectional,
        kStrPatternStep,
        kStrPatternVertical,
        kStrAppTitle,
        kStrColumnParameter,
        kStrColumnValue,
        kStrPreview,
        kStrCreatingPreview,
        kStrCurrentJob,
        kStrColumnFinishedFile,
        kStrColumnPrintTime,
        kStrColumnFinishTime,
        kStrColumnQuantity,
        kStrColumnTotalPrintTime,
        kStrTabJobs,
        kStrTabHistory,
        kStrColumnFileName,
        kStrColumnStatus,
        kStrColumnProgress,
        kStrColumnCopies,
        kStrColumnPasses,
        kStrColumnTimeLeft,
        kStrSpeedSlow,
        kStrSpeedMedium,
        kStrSpeedFast,
        kStrSpoolFreeFormat,
        kStrServerAddressFormat,
        kStrFlashStopped,
        kStrFlashing,
        kStrPulseCountsFormat,
        kStrJobReady,
        kStrJobPrinting,
        kStrJobWaiting,
        kStrJobPaused,
        kStrJobReadyAlt,
        kStrFileNotFound,
        kStrToothSkipReset,
        kStrHint,
        kStrJobDetailsFormat,
        kStrAskDeletePrintingJob,
        kStrTooLongFormat,
        kStrDiskFull,
        kStrPrinterBusy,
        kStrAskChangePort,
        kStrHintPortChange,
        kStrAskClearSpool,
        kStrFiles,
        kStrConfirm,
        kStrHintPrintDistance,
        kStrNegativeValue,
        kStrMachineReady,
        kStrMachineCleaningK,
        kStrMachineCleaningC,
        kStrMachineCleaningM,
        kStrMachineCleaningY,
        kStrMachineCleaningLC,
        kStrMachineCleaningLM,
        kStrMachineInkPump,
        kStrMachineCleaning,
        kStrMachineMeasuringMedia,
        kStrMachineCuttingMedia,
        kStrMachinePaused,
        kStrMachinePrinting,
        kStrMachineMovingLeft,
        kStrMachineMovingRight,
        kStrMachineMovingUp,
        kStrMachineMovingDown,
        kStrMachineSwitchedOff,
        kStrMachineNotReady,
        kStrMachineOffline,
        kStrMachineError,
        kStrMachineNotConnected,
        kStrExitButton,
        kStrMinimiseButton,
        kStrRepeatedMessageFormat,
        kStrCannotListenFormat,
        kStrSpoolUnwritableFormat,
        kStrTestMachineLength,
        kStrTestToothSkip,
        kStrMotorTestPassed,
        kStrFaultMachineLength,
        kStrFaultGrating,
        kStrFaultMotorOrBelt,
        kStrFaultFlatCable,
        kStrFaultUnreported,
        kStrTestStart,
        kStrTestEnd,
        kStrTestFeedGearRatio,
        kStrWebToday,
        kStrWebAreaM2,
        kStrWebInk,
        kStrInkPlaneRow,
        kStrInkTotalRow,
        kStrInkCostRow,
        kStrPrintedAreaRow,
        kStrPrintTimeRow,
        kStrInkDropRow,
        kStrPrintSpeedRow,
        kStrWebMissing,
        kStrWebResult,
        kStrWebResultPrinted,
        kStrWebResultStopped,
        kStrWebResultMachineBrokeOff,
        kStrWebResultArrivalBrokenOff,
        kStrWebResultInterrupted,
        kStrWebSpoolFreeGbFormat,
        kStrWebUpdatedFormat,
        kStrWebPageFormat,
        kStrJobNameRow,
        kStrJobHeld,
        kStrMenuHold,
        kStrMenuRelease,
        kStrMenuHoldUntil,
        kStrStopAfterThisJob,
        kStrReleaseAndStart,
        kStrConfirmNextFormat,
        kStrConfirmNextCaption,
        kStrHoldUntilPrompt,
        kStrHeldUntilFormat,
        kStrWebCannotListenFormat,
        kStrApiKeys,
        kStrApiKeysButton,
        kStrApiKeyName,
        kStrApiKeyRole,
        kStrApiKeyCreated,
        kStrApiRoleViewer,
        kStrApiRoleOperator,
        kStrApiKeyCreate,
        kStrApiKeyRevoke,
        kStrApiKeyShownOnce,
        kStrApiKeyCopy,
        kStrApiKeyRevokeFormat,
        kStrApiKeyClose,
        kStrApiKeyNotSaved,
        kStrApiRolesHint,
        kStrWebReport,
        kStrWebStatusPage,
        kStrWebFrom,
        kStrWebTo,
        kStrWebDay,
        kStrWebWeek,
        kStrWebMonth,
        kStrWebPeriod,
        kStrWebCost,
        kStrWebDownloadCsv,
        kStrWebLast7Days,
        kStrWebLast30Days,
        kStrWebThisMonth,
        kStrWebLastMonth,
        kStrWebThisYear,
        kStrWebTotal,
        kStrWebRunsWithoutInkFormat,
        kStrWebPrintingTime,
        kStrWebStop,
        kStrWebPause,
        kStrWebOperatorKey,
        kStrWebForgetKey,
        kStrWebDropJob,
        kStrWebUploadingFormat,
        kStrWebUploadedFormat,
        kStrWebChooseFile,
        kStrMaintenanceDueFormat,
        kStrCountersTitle,
        kStrCountersTab,
        kStrMaintenanceTab,
        kStrCounterArea,
        kStrCounterLines,
        kStrCounterCopies,
        kStrCounterRuns,
        kStrCounterHours,
        kStrCounterLampLeft,
        kStrCounterLampRight,
        kStrCounterCleanings,
        kStrCounterCleaningsButton,
        kStrCounterCleaningsPanel,
        kStrCounterCleaningsBeforeJob,
        kStrCounterConnects,
        kStrCounterDisconnects,
        kStrCountersSinceFormat,
        kStrMaintenanceTask,
        kStrMaintenanceEvery,
        kStrMaintenanceUsed,
        kStrMaintenanceLastDone,
        kStrMaintenanceDue,
        kStrMaintenanceNotDue,
        kStrMaintenanceDoneButton,
        kStrMaintenanceWho,
        kStrMaintenanceNote,
        kStrMaintenanceNotSaved,
        kStrMaintenanceNoTasks,
        kStrMaintenanceBeforeFormat,
        kStrMaintenanceBeforeCaption,
        kStrBeforeJobCheckPattern,
        kStrBeforeJobCleaning,
        kStrBeforeJobBoth,
        kStrBeforeJobDoIt,
        kStrBeforeJobNotNow,
        kStrMaintenanceDoneFormat,
        kStrMaintenanceClose,
        kStrMaintenanceLog,
        kStrMaintenanceTime,
        kStrMaintenanceEntry,
        kStrMaintenanceCountingFrom,
        kStrMaintenanceDoneEntry,
        kStrMaintenanceCheckPatternEntry,
        kStrMaintenanceCleaningEntry,
        kStrMaintenanceDaysFormat,
        kStrMaintenanceHoursFormat,
        kStrMaintenanceAreaFormat,
        kStrMaintenanceWhoColumn,
        kStrMaintenanceNoteColumn,
        kStrTankShortFormat,
        kStrSpoolShortFormat,
        kStrShortfallSeparator,
        kStrStartAnywayFormat,
        kStrWouldNotFinish,
        kStrHeldBecauseFormat,
        kStrInkTanks,
        kStrInkTanksButton,
        kStrTankInk,
        kStrTankLevel,
        kStrTankWarn,
        kStrTankRatio,
        kStrTankNote,
        kStrTankNotRecorded,
        kStrTankNotCountedFormat,
        kStrTankLow,
        kStrTankAdded,
        kStrTankFilledTo,
        kStrTankRecord,
        kStrTankNotSaved,
        kStrTankRowFormat,
        kStrTanksLowFormat,
        kStrTankRefillHint,
        kStrWillFinishRow,
        kStrWillFinishYes,
        kStrTankClose,
        kStrTankRatioFormat,
        kStrRunShortFormat,
        kStrFleetTitle,
        kStrFleetShop,
        kStrFleetPrinters,
        kStrFleetUnreachable,
        kStrFleetConnecting,
        kStrFleetKeyNeeded,
        kStrFleetDisconnected,
        kStrFleetReady,
        kStrFleetPausedByOperator,
        kStrFleetPausedByPanel,
        kStrFleetPausedByInkAlarm,
        kStrFleetPausedByMachine,
        kStrFleetQueuedFormat,
        kStrFleetLastAnswerFormat,
        kStrFleetKeyRefused,
        kStrFleetKeyNotSent,
        kStrFleetRunsCsv,
        kStrFleetDownload,
        kStrFleetNoneYet,
        kStrFleetOpenPage,
    };
    // Sorting puts equal ids side by side, which adjacent_find needs, and gives the ascending
    // order that the table has.
    std::sort(named.begin(), named.end());
    // A repeated id would make the final comparison fail too, but this check names the cause: for
    // ids 1, 2, 2 it finds the first 2 instead of the end.
    EXPECT_EQ(std::adjacent_find(named.begin(), named.end()), named.end()) << "an id has two names";
    // Filled in table order and not sorted, so the comparison would also fail for a table that is
    // out of order.
    std::vector<int> table;
    for (const ResString& entry : ResStringTable())
        table.push_back(entry.nId);
    // Equality works in both directions. An entry without a name and a name without an entry each
    // leave one list with an id the other lacks, even when the lengths agree, as with 1, 3 against
    // 1, 2.
    EXPECT_EQ(named, table);
}

// The names whose texts are easily confused: the state texts, the job states, the captions.
TEST(StringIds, NamesPointAtTheirTexts) {
    struct Case {
        int nId;
        const char* pszText;
    };
    // Some names share a text on purpose, such as the two job-ready names and the three hints.
    // Each is looked up by its own id, and the failure message prints that id to tell them apart.
    const Case cases[] = {
        {kStrMachineReady, "打印机准备好"},
        {kStrMachineCleaningK, "打印机喷头K清洗中..."},
        {kStrMachineCleaningLM, "打印机喷头LM清洗中..."},
        {kStrMachineCleaning, "打印机喷头清洗中..."},
        {kStrMachinePaused, "打印机打印暂停中..."},
        {kStrMachinePrinting, "打印机打印中..."},
        {kStrMachineMovingLeft, "打印机电机向左移动"},
        {kStrMachineMovingDown, "打印机电机向下移动"},
        {kStrMachineSwitchedOff, "打印机已经关机"},
        {kStrMachineError, "打印机错误"},
        {kStrJobReady, "准备打印"},
        {kStrJobReadyAlt, "准备打印"},
        {kStrJobPrinting, "打印中"},
        {kStrJobWaiting, "等待"},
        {kStrJobPaused, "暂停"},
        {kStrHint, "提示"},
        {kStrHintPortChange, "提示"},
        {kStrHintPrintDistance, "提示"},
        {kStrConfirm, "确定"},
        {kStrFlashStopped, "闪喷停止!!"},
        {kStrTestStart, "测试开始"},
        {kStrTestEnd, "测试结束"},
        {kStrPatternNozzleState, "喷头状态图"},
        {kStrPatternVertical, "垂直校准图"},
    };
    // The texts are compared by their characters, since the literals above are not the table's own
    // and their addresses prove nothing.
    for (const Case& c : cases)
        EXPECT_STREQ(LoadResString(c.nId), c.pszText) << "id " << c.nId;
}
