#pragma once
// Names of the string table's ids (StringTable.cpp holds the texts).

enum StringId : int {
    // Calibration patterns.
    kStrPatternNozzleState = 1,   // "喷头状态图"
    kStrPatternSameColour = 2,    // "同色校准图"
    kStrPatternEachColour = 3,    // "各色校准图"
    kStrPatternBidirectional = 4, // "双向校准图"
    kStrPatternStep = 5,          // "步进校准图"
    kStrPatternVertical = 91,     // "垂直校准图"

    // Window, panels, columns.
    kStrAppTitle = 6,              // "打印控制软件"
    kStrColumnParameter = 7,       // "参数"
    kStrColumnValue = 8,           // "值"
    kStrPreview = 9,               // "预示"
    kStrCreatingPreview = 10,      // "创建预示中"
    kStrCurrentJob = 11,           // "当前作业"
    kStrColumnFinishedFile = 12,   // "完成文件"
    kStrColumnPrintTime = 13,      // "打印时间"
    kStrColumnFinishTime = 14,     // "完成时间"
    kStrColumnQuantity = 15,       // "数量"
    kStrColumnTotalPrintTime = 16, // "打印总耗时"
    kStrTabJobs = 21,              // "作业"
    kStrTabHistory = 22,           // "历史记录"
    kStrExitButton = 102,          // "退出" (the exit button's tooltip)
    kStrMinimiseButton = 103,      // "最小化" (the minimise button's tooltip)
    kStrColumnFileName = 32,       // "文件名"
    kStrColumnStatus = 33,         // "状态"
    kStrColumnProgress = 34,       // "打印进度(面积)"
    kStrColumnCopies = 35,         // "拷贝数量"
    kStrColumnPasses = 36,         // "Pass数"
    kStrColumnTimeLeft = 37,       // "剩余时间"

    // Print speeds of the main window's combo box.
    kStrSpeedSlow = 18,   // "慢速"
    kStrSpeedMedium = 19, // "中速"
    kStrSpeedFast = 20,   // "快速"

    // Status bar.
    kStrSpoolFreeFormat = 23,     // "剩余缓冲区空间为 %d M   "
    kStrServerAddressFormat = 24, // "服务器地址：%s              "
    kStrFlashStopped = 25,        // "闪喷停止!!"
    kStrFlashing = 26,            // "正在闪喷"
    kStrPulseCountsFormat = 27,   // "发送脉冲:%d  反馈脉冲:%d  %s                  "
    // In place of the server address and the free space while the receiver cannot take jobs.
    kStrCannotListenFormat = 105,    // "无法在端口 %d 上接收作业"
    kStrSpoolUnwritableFormat = 106, // "缓冲区文件夹无法写入：%s"

    // Job states of the queue ("准备打印" twice: both ids mean ready).
    kStrJobReady = 38,    // "准备打印"
    kStrJobPrinting = 39, // "打印中"
    kStrJobWaiting = 41,  // "等待"
    kStrJobPaused = 42,   // "暂停"
    kStrJobReadyAlt = 45, // "准备打印"

    // Messages, questions and their captions ("提示" three times, by where it is shown).
    kStrFileNotFound = 17,           // "文件没有找到"
    kStrToothSkipReset = 30,         // "打印中可能出现跳齿，系统已经自动复位"
    kStrHint = 31,                   // "提示"
    kStrJobDetailsFormat = 40,       // "文件名:%s\n文件大小:%s\n作业宽度:%d mm\n..."
    kStrAskDeletePrintingJob = 44,   // "作业正在打印，是否删除作业？"
    kStrRepeatedMessageFormat = 104, // "%s（共%d次）": a message that came again while shown
    kStrTooLongFormat = 46,          // "此设备不能够打印图像长度超过%.1fm"
    kStrDiskFull = 47,               // "您所选定的磁盘剩余空间太小,请选择其它磁盘"
    kStrPrinterBusy = 48,            // "打印机忙，请先停止打印机!"
    kStrAskChangePort = 49,          // "是否确认修改网络端口"
    kStrHintPortChange = 50,         // "提示"
    kStrAskClearSpool = 51,          // "是否清除缓冲区"
    kStrFiles = 52,                  // "文件"
    kStrConfirm = 53,                // "确定"
    kStrHintPrintDistance = 86,      // "提示"
    kStrNegativeValue = 90,          // "数值不能够<0"

    // Machine state texts, chosen from the state word.
    kStrMachineReady = 29,          // "打印机准备好"
    kStrMachineCleaningK = 54,      // "打印机喷头K清洗中..."
    kStrMachineCleaningC = 55,      // "打印机喷头C清洗中..."
    kStrMachineCleaningM = 56,      // "打印机喷头M清洗中..."
    kStrMachineCleaningY = 57,      // "打印机喷头Y清洗中..."
    kStrMachineCleaningLC = 58,     // "打印机喷头LC清洗中..."
    kStrMachineCleaningLM = 59,     // "打印机喷头LM清洗中..."
    kStrMachineInkPump = 60,        // "打印机墨泵工作中..."
    kStrMachineCleaning = 61,       // "打印机喷头清洗中..."
    kStrMachineMeasuringMedia = 62, // "打印机测纸中..."
    kStrMachineCuttingMedia = 63,   // "打印机切纸中"
    kStrMachinePaused = 64,         // "打印机打印暂停中..."
    kStrMachinePrinting = 65,       // "打印机打印中..."
    kStrMachineMovingLeft = 66,     // "打印机电机向左移动"
    kStrMachineMovingRight = 67,    // "打印机电机向右移动"
    kStrMachineMovingUp = 68,       // "打印机电机向上移动"
    kStrMachineMovingDown = 69,     // "打印机电机向下移动"
    kStrMachineSwitchedOff = 72,    // "打印机已经关机"
    kStrMachineNotReady = 73,       // "打印没有准备好"
    kStrMachineOffline = 74,        // "打印机脱机状态"
    kStrMachineError = 75,          // "打印机错误"
    kStrMachineNotConnected = 101,  // "打印机没有连接"

    // Machine tests.
    kStrTestMachineLength = 76,  // "机器长度测试"
    kStrTestToothSkip = 77,      // "机器跳齿测试"
    kStrMotorTestPassed = 78,    // "测试电机运动没有问题。"
    kStrFaultMachineLength = 79, // "机器长度设置不正确，..."
    kStrFaultGrating = 80,       // "电机光栅读取出现问题，..."
    kStrFaultMotorOrBelt = 81,   // "电机或者连接电机皮带出现问题，..."
    kStrFaultFlatCable = 82,     // "电路板上18P薄膜线出现问题，..."
    kStrFaultUnreported = 100,   // "测试电机运动失败，机器没有报告原因。..."
    kStrTestStart = 83,          // "测试开始"
    kStrTestEnd = 84,            // "测试结束"
    kStrTestFeedGearRatio = 89,  // "送布方向齿轮比测试"

    // Labels of the LAN status page.
    kStrWebToday = 200,  // "今日"
    kStrWebAreaM2 = 201, // "面积(平方米)"
    kStrWebInk = 202,    // "墨量"

    // Rows of the ink estimate in the details panel.
    kStrInkPlaneRow = 210,    // "%s墨量:%s ml\n"
    kStrInkTotalRow = 211,    // "总墨量:%s ml\n"
    kStrInkCostRow = 212,     // "墨水成本:%s\n"
    kStrPrintedAreaRow = 213, // "打印面积:%.2f平方\n"
    kStrPrintTimeRow = 214,   // "预计时间:%s\n"
    kStrInkDropRow = 215,     // "墨滴体积:%s\n"
    kStrPrintSpeedRow = 216,  // "打印速度:%s\n"

    // The LAN status page's own texts: a missing job, the run results, free space in GB, the
    // time of the last update, the page of a copy.
    kStrWebMissing = 230,                // "文件不存在"
    kStrWebResult = 231,                 // "结果"
    kStrWebResultPrinted = 232,          // "已打印"
    kStrWebResultStopped = 233,          // "已停止"
    kStrWebResultMachineBrokeOff = 234,  // "机器中断打印"
    kStrWebResultArrivalBrokenOff = 235, // "接收中断"
    kStrWebResultInterrupted = 236,      // "意外中断"
    kStrWebSpoolFreeGbFormat = 237,      // "剩余缓冲区空间为 %s GB"
    kStrWebUpdatedFormat = 238,          // "更新于 %s"
    kStrWebPageFormat = 239,             // "第%d页"

    // The details panel's row of a job named where it came from (a hot folder's file name).
    kStrJobNameRow = 250, // "作业名称:%s\n"

    // Queue control: the held state, the queue's context menu, its questions.
    kStrJobHeld = 300,          // "挂起"
    kStrMenuHold = 301,         // "挂起作业"
    kStrMenuRelease = 302,      // "释放作业"
    kStrMenuHoldUntil = 303,    // "挂起至…"
    kStrStopAfterThisJob = 304, // "本作业后停止"
    kStrReleaseAndStart = 305,  // "所选作业中有挂起的作业。释放并开始打印吗？"
    kStrConfirmNextFormat =
        306, // "下一个作业：%s\n尺寸：%.0f × %.0f mm，%d 份\n\n介质已装好、平台已清空吗？"
    kStrConfirmNextCaption = 307, // "确认下一个作业"
    kStrHoldUntilPrompt = 308,    // "挂起至（时:分）："
    kStrHeldUntilFormat = 309,    // "挂起至 %s"

    // Remote access: the status page's port, the API keys dialog.
    kStrWebCannotListenFormat = 320, // "状态页无法在端口 %d 上监听"
    kStrApiKeys = 321,               // "API 密钥"
    kStrApiKeysButton = 322,         // "API 密钥..."
    kStrApiKeyName = 323,            // "名称"
    kStrApiKeyRole = 324,            // "角色"
    kStrApiKeyCreated = 325,         // "创建时间"
    kStrApiRoleViewer = 326,         // "查看者"
    kStrApiRoleOperator = 327,       // "操作员"
    kStrApiKeyCreate = 328,          // "创建"
    kStrApiKeyRevoke = 329,          // "吊销"
    kStrApiKeyShownOnce = 330,       // "新密钥只显示这一次，..."
    kStrApiKeyCopy = 331,            // "复制"
    kStrApiKeyRevokeFormat = 332,    // "确定要吊销密钥 %s 吗？..."
    kStrApiKeyClose = 333,           // "关闭"
    kStrApiKeyNotSaved = 334,        // "无法保存密钥："
    kStrApiRolesHint = 335,          // "查看者可以读取状态；..."
    // The status page's controls for an operator's key: job actions, the key, uploads.
    kStrWebStop = 340,            // "停止"
    kStrWebPause = 341,           // "暂停打印"
    kStrWebOperatorKey = 342,     // "操作员密钥"
    kStrWebForgetKey = 343,       // "忘记密钥"
    kStrWebDropJob = 344,         // "将作业文件拖放到此处即可打印"
    kStrWebUploadingFormat = 345, // "正在上传 %s"
    kStrWebUploadedFormat = 346,  // "已上传，作业 %d"
    kStrWebChooseFile = 347,      // "选择文件…"
    // The production report page: its range, periods, columns and quick choices.
    kStrWebReport = 400,               // "生产报表"
    kStrWebStatusPage = 401,           // "状态页"
    kStrWebFrom = 402,                 // "从"
    kStrWebTo = 403,                   // "至"
    kStrWebDay = 404,                  // "按日"
    kStrWebWeek = 405,                 // "按周"
    kStrWebMonth = 406,                // "按月"
    kStrWebPeriod = 407,               // "时段"
    kStrWebCost = 408,                 // "成本"
    kStrWebDownloadCsv = 409,          // "下载 CSV"
    kStrWebLast7Days = 410,            // "近7天"
    kStrWebLast30Days = 411,           // "近30天"
    kStrWebThisMonth = 412,            // "本月"
    kStrWebLastMonth = 413,            // "上月"
    kStrWebThisYear = 414,             // "今年"
    kStrWebTotal = 415,                // "合计"
    kStrWebRunsWithoutInkFormat = 416, // "%d 次打印没有墨量数据，其墨量和成本未计入"
    kStrWebPrintingTime = 417,         // "打印时长"
};
