#pragma once
// Control ids of the main window's bars, status fields and panels. A button is named by the
// label on its pictures.

enum CommandId : int {
    // Main tool bar.
    kCmdOpenFile = 8000,     // "打开"
    kCmdCarriageHome = 8001, // "重置"
    kCmdStartPrint = 8003,   // "开始"
    kCmdStopPrint = 8004,    // "停止"
    kCmdPausePrint = 8005,   // "暂停"
    kCmdResumePrint = 8006,  // "恢复"
    kCmdCleanHeads = 8007,   // "清洗"
    kCmdDeleteJobs = 8008,   // "删除"
    kCmdExit = 8009,         // a cross
    kCmdMinimise = 8036,     // a dash

    // Left tool bar.
    kCmdMoveLeft = 8010,      // "向左"
    kCmdMoveRight = 8011,     // "向右"
    kCmdMoveUp = 8012,        // "向上"
    kCmdMoveDown = 8013,      // "向下"
    kCmdHorzTrimPlus = 8014,  // "双向+"
    kCmdHorzTrimMinus = 8015, // "双向-"
    kCmdFeedTrimPlus = 8016,  // "步进+"
    kCmdFeedTrimMinus = 8017, // "步进-"

    // Lower tool bar.
    kCmdNetSettings = 8035, // "软件设置"
    kCmdCalibration = 8020, // "调整设置"
    kCmdHeadParams = 8021,  // "喷头温度"
    kCmdUVLamps = 8022,     // "UV设置"
    kCmdMachineTest = 8023, // "机器测试"
    kCmdCounters = 8024,    // "计数维护": the lifetime counters and the maintenance due

    // Status bar fields.
    kFieldMachineState = 8027,
    kFieldPulseCounts = 8028,
    kFieldServerAddress = 8029,
    kFieldSpoolFree = 8030,

    // Child windows of the main window.
    kWndTab = 8032,
    kWndQueue = 8033,
    kWndHistory = 8034,
};
