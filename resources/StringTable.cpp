/*
 * Maps numeric ids to the texts the operator sees, from a constant Chinese table that can be
 * overlaid with one other language. A lookup finds the id's row by binary search and uses the
 * row's position to pick the translation, falling back to the Chinese text when there is none. The
 * overlay is built in one pass by calling a supplied function for each row, so both lists must
 * keep the same order and length. The overlay is shared state without a lock: install it before
 * other threads look texts up.
 */
#include "StringTable.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

// Marks a text for lupdate (run with -tr-function-alias QT_TRANSLATE_NOOP+=RES_TEXT), so that the
// Chinese text is the source of its translations; the table itself stays plain C++.
#define RES_TEXT(context, text) text

namespace {

// Sorted by id, one entry per line; ids not listed are unused.
// Texts are byte for byte what the operator sees: trailing blanks, full-width punctuation and
// printf directives included.
// clang-format off
constexpr ResString kStrings[] = {
    {1, RES_TEXT("StringTable", "喷头状态图")},
    {2, RES_TEXT("StringTable", "同色校准图")},
    {3, RES_TEXT("StringTable", "各色校准图")},
    {4, RES_TEXT("StringTable", "双向校准图")},
    {5, RES_TEXT("StringTable", "步进校准图")},
    {6, RES_TEXT("StringTable", "打印控制软件")},
    {7, RES_TEXT("StringTable", "参数")},
    {8, RES_TEXT("StringTable", "值")},
    {9, RES_TEXT("StringTable", "预示")},
    {10, RES_TEXT("StringTable", "创建预示中")},
    {11, RES_TEXT("StringTable", "当前作业")},
    {12, RES_TEXT("StringTable", "完成文件")},
    {13, RES_TEXT("StringTable", "打印时间")},
    {14, RES_TEXT("StringTable", "完成时间")},
    {15, RES_TEXT("StringTable", "数量")},
    {16, RES_TEXT("StringTable", "打印总耗时")},
    {17, RES_TEXT("StringTable", "文件没有找到")},
    {18, RES_TEXT("StringTable", "慢速")},
    {19, RES_TEXT("StringTable", "中速")},
    {20, RES_TEXT("StringTable", "快速")},
    {21, RES_TEXT("StringTable", "作业")},
    {22, RES_TEXT("StringTable", "历史记录")},
    {23, RES_TEXT("StringTable", "剩余缓冲区空间为 %d M   ")},
    {24, RES_TEXT("StringTable", "服务器地址：%s              ")},
    {25, RES_TEXT("StringTable", "闪喷停止!!")},
    {26, RES_TEXT("StringTable", "正在闪喷")},
    {27, RES_TEXT("StringTable", "发送脉冲:%d  反馈脉冲:%d  %s                  ")},
    {29, RES_TEXT("StringTable", "打印机准备好")},
    {30, RES_TEXT("StringTable", "打印中可能出现跳齿，系统已经自动复位")},
    {31, RES_TEXT("StringTable", "提示")},
    {32, RES_TEXT("StringTable", "文件名")},
    {33, RES_TEXT("StringTable", "状态")},
    {34, RES_TEXT("StringTable", "打印进度(面积)")},
    {35, RES_TEXT("StringTable", "拷贝数量")},
    {36, RES_TEXT("StringTable", "Pass数")},
    {37, RES_TEXT("StringTable", "剩余时间")},
    {38, RES_TEXT("StringTable", "准备打印")},
    {39, RES_TEXT("StringTable", "打印中")},
    {40, RES_TEXT("StringTable", "文件名:%s\n文件大小:%s\n作业宽度:%d mm\n作业高度:%d mm\n面积:%.2f平方\n颜色数:%d\n文件代码:%s\nYDPI:%d \n")},
    {41, RES_TEXT("StringTable", "等待")},
    {42, RES_TEXT("StringTable", "暂停")},
    {44, RES_TEXT("StringTable", "作业正在打印，是否删除作业？")},
    {45, RES_TEXT("StringTable", "准备打印")},
    {46, RES_TEXT("StringTable", "此设备不能够打印图像长度超过%.1fm")},
    {47, RES_TEXT("StringTable", "您所选定的磁盘剩余空间太小,请选择其它磁盘")},
    {48, RES_TEXT("StringTable", "打印机忙，请先停止打印机!")},
    {49, RES_TEXT("StringTable", "是否确认修改网络端口")},
    {50, RES_TEXT("StringTable", "提示")},
    {51, RES_TEXT("StringTable", "是否清除缓冲区")},
    {52, RES_TEXT("StringTable", "文件")},
    {53, RES_TEXT("StringTable", "确定")},
    {54, RES_TEXT("StringTable", "打印机喷头K清洗中...")},
    {55, RES_TEXT("StringTable", "打印机喷头C清洗中...")},
    {56, RES_TEXT("StringTable", "打印机喷头M清洗中...")},
    {57, RES_TEXT("StringTable", "打印机喷头Y清洗中...")},
    {58, RES_TEXT("StringTable", "打印机喷头LC清洗中...")},
    {59, RES_TEXT("StringTable", "打印机喷头LM清洗中...")},
    {60, RES_TEXT("StringTable", "打印机墨泵工作中...")},
    {61, RES_TEXT("StringTable", "打印机喷头清洗中...")},
    {62, RES_TEXT("StringTable", "打印机测纸中...")},
    {63, RES_TEXT("StringTable", "打印机切纸中")},
    {64, RES_TEXT("StringTable", "打印机打印暂停中...")},
    {65, RES_TEXT("StringTable", "打印机打印中...")},
    {66, RES_TEXT("StringTable", "打印机电机向左移动")},
    {67, RES_TEXT("StringTable", "打印机电机向右移动")},
    {68, RES_TEXT("StringTable", "打印机电机向上移动")},
    {69, RES_TEXT("StringTable", "打印机电机向下移动")},
    {72, RES_TEXT("StringTable", "打印机已经关机")},
    {73, RES_TEXT("StringTable", "打印没有准备好")},
    {74, RES_TEXT("StringTable", "打印机脱机状态")},
    {75, RES_TEXT("StringTable", "打印机错误")},
    {76, RES_TEXT("StringTable", "机器长度测试")},
    {77, RES_TEXT("StringTable", "机器跳齿测试")},
    {78, RES_TEXT("StringTable", "测试电机运动没有问题。")},
    {79, RES_TEXT("StringTable", "机器长度设置不正确，请点击校准里面的电机长度校准来重新确定机器长度")},
    {80, RES_TEXT("StringTable", "电机光栅读取出现问题，请检查用酒精清洗光栅，或更换光栅读头")},
    {81, RES_TEXT("StringTable", "电机或者连接电机皮带出现问题，请检查电机皮带是否出现跳齿，或更换电机")},
    {82, RES_TEXT("StringTable", "电路板上18P薄膜线出现问题，更换18P的薄膜线")},
    {83, RES_TEXT("StringTable", "测试开始")},
    {84, RES_TEXT("StringTable", "测试结束")},
    {86, RES_TEXT("StringTable", "提示")},
    {89, RES_TEXT("StringTable", "送布方向齿轮比测试")},
    {90, RES_TEXT("StringTable", "数值不能够<0")},
    {91, RES_TEXT("StringTable", "垂直校准图")},
    {100, RES_TEXT("StringTable", "测试电机运动失败，机器没有报告原因。请重新测试，如仍失败，请打电话给专业人员询问")},
    {101, RES_TEXT("StringTable", "打印机没有连接")},
    {102, RES_TEXT("StringTable", "退出")},
    {103, RES_TEXT("StringTable", "最小化")},
    {104, RES_TEXT("StringTable", "%s（共%d次）")},
    {105, RES_TEXT("StringTable", "无法在端口 %d 上接收作业")},
    {106, RES_TEXT("StringTable", "缓冲区文件夹无法写入：%s")},
    {200, RES_TEXT("StringTable", "今日")},
    {201, RES_TEXT("StringTable", "面积(平方米)")},
    {202, RES_TEXT("StringTable", "墨量")},
    {210, RES_TEXT("StringTable", "%s墨量:%s ml\n")},
    {211, RES_TEXT("StringTable", "总墨量:%s ml\n")},
    {212, RES_TEXT("StringTable", "墨水成本:%s\n")},
    {213, RES_TEXT("StringTable", "打印面积:%.2f平方\n")},
    {214, RES_TEXT("StringTable", "预计时间:%s\n")},
    {215, RES_TEXT("StringTable", "墨滴体积:%s\n")},
    {216, RES_TEXT("StringTable", "打印速度:%s\n")},
    {230, RES_TEXT("StringTable", "文件不存在")},
    {231, RES_TEXT("StringTable", "结果")},
    {232, RES_TEXT("StringTable", "已打印")},
    {233, RES_TEXT("StringTable", "已停止")},
    {234, RES_TEXT("StringTable", "机器中断打印")},
    {235, RES_TEXT("StringTable", "接收中断")},
    {236, RES_TEXT("StringTable", "意外中断")},
    {237, RES_TEXT("StringTable", "剩余缓冲区空间为 %s GB")},
    {238, RES_TEXT("StringTable", "更新于 %s")},
    {239, RES_TEXT("StringTable", "第%d页")},
    {250, RES_TEXT("StringTable", "作业名称:%s\n")},
    {300, RES_TEXT("StringTable", "挂起")},
    {301, RES_TEXT("StringTable", "挂起作业")},
    {302, RES_TEXT("StringTable", "释放作业")},
    {303, RES_TEXT("StringTable", "挂起至…")},
    {304, RES_TEXT("StringTable", "本作业后停止")},
    {305, RES_TEXT("StringTable", "所选作业中有挂起的作业。释放并开始打印吗？")},
    {306, RES_TEXT("StringTable", "下一个作业：%s\n尺寸：%.0f × %.0f mm，%d 份\n\n介质已装好、平台已清空吗？")},
    {307, RES_TEXT("StringTable", "确认下一个作业")},
    {308, RES_TEXT("StringTable", "挂起至（时:分）：")},
    {309, RES_TEXT("StringTable", "挂起至 %s")},
    {320, RES_TEXT("StringTable", "状态页无法在端口 %d 上监听")},
    {321, RES_TEXT("StringTable", "API 密钥")},
    {322, RES_TEXT("StringTable", "API 密钥...")},
    {323, RES_TEXT("StringTable", "名称")},
    {324, RES_TEXT("StringTable", "角色")},
    {325, RES_TEXT("StringTable", "创建时间")},
    {326, RES_TEXT("StringTable", "查看者")},
    {327, RES_TEXT("StringTable", "操作员")},
    {328, RES_TEXT("StringTable", "创建")},
    {329, RES_TEXT("StringTable", "吊销")},
    {330, RES_TEXT("StringTable", "新密钥只显示这一次，请立即复制并妥善保存：")},
    {331, RES_TEXT("StringTable", "复制")},
    {332, RES_TEXT("StringTable", "确定要吊销密钥 %s 吗？使用它的程序将无法再访问控制台。")},
    {333, RES_TEXT("StringTable", "关闭")},
    {334, RES_TEXT("StringTable", "无法保存密钥：")},
    {335, RES_TEXT("StringTable", "查看者可以读取状态；操作员还可以控制队列。")},
    {340, RES_TEXT("StringTable", "停止")},
    {341, RES_TEXT("StringTable", "暂停打印")},
    {342, RES_TEXT("StringTable", "操作员密钥")},
    {343, RES_TEXT("StringTable", "忘记密钥")},
    {344, RES_TEXT("StringTable", "将作业文件拖放到此处即可打印")},
    {345, RES_TEXT("StringTable", "正在上传 %s")},
    {346, RES_TEXT("StringTable", "已上传，作业 %d")},
    {347, RES_TEXT("StringTable", "选择文件…")},
    {400, RES_TEXT("StringTable", "生产报表")},
    {401, RES_TEXT("StringTable", "状态页")},
    {402, RES_TEXT("StringTable", "从")},
    {403, RES_TEXT("StringTable", "至")},
    {404, RES_TEXT("StringTable", "按日")},
    {405, RES_TEXT("StringTable", "按周")},
    {406, RES_TEXT("StringTable", "按月")},
    {407, RES_TEXT("StringTable", "时段")},
    {408, RES_TEXT("StringTable", "成本")},
    {409, RES_TEXT("StringTable", "下载 CSV")},
    {410, RES_TEXT("StringTable", "近7天")},
    {411, RES_TEXT("StringTable", "近30天")},
    {412, RES_TEXT("StringTable", "本月")},
    {413, RES_TEXT("StringTable", "上月")},
    {414, RES_TEXT("StringTable", "今年")},
    {415, RES_TEXT("StringTable", "合计")},
    {416, RES_TEXT("StringTable", "%d 次打印没有墨量数据，其墨量和成本未计入")},
    {417, RES_TEXT("StringTable", "打印时长")},
    {420, RES_TEXT("StringTable", "%s 墨水不足，还差 %s ml")},
    {421, RES_TEXT("StringTable", "缓冲区空间不足，还差 %s MB")},
    {422, RES_TEXT("StringTable", "；")},
    {423, RES_TEXT("StringTable", "%s\n\n仍然开始打印吗？")},
    {424, RES_TEXT("StringTable", "作业无法打印完")},
    {425, RES_TEXT("StringTable", "挂起：%s")},
    {426, RES_TEXT("StringTable", "墨盒")},
    {427, RES_TEXT("StringTable", "墨盒...")},
    {428, RES_TEXT("StringTable", "墨水")},
    {429, RES_TEXT("StringTable", "余量 (ml)")},
    {430, RES_TEXT("StringTable", "警告值 (ml)")},
    {431, RES_TEXT("StringTable", "估算/实际")},
    {432, RES_TEXT("StringTable", "备注")},
    {433, RES_TEXT("StringTable", "未记录")},
    {434, RES_TEXT("StringTable", "自 %s 起未计数")},
    {435, RES_TEXT("StringTable", "墨量低")},
    {436, RES_TEXT("StringTable", "加入 (ml)：")},
    {437, RES_TEXT("StringTable", "加至 (ml)：")},
    {438, RES_TEXT("StringTable", "记录加墨")},
    {439, RES_TEXT("StringTable", "无法记录加墨：")},
    {440, RES_TEXT("StringTable", "%s墨盒:%s\n")},
    {441, RES_TEXT("StringTable", "墨量低：%s")},
    {442, RES_TEXT("StringTable", "加墨后填写加入的量；加满到刻度时同时填写“加至”的余量，每次这样加满都会校准墨量估算。")},
    {443, RES_TEXT("StringTable", "能否打印完:%s\n")},
    {444, RES_TEXT("StringTable", "能")},
    {445, RES_TEXT("StringTable", "关闭")},
    {446, RES_TEXT("StringTable", "%s（%d 次加满）")},
    {447, RES_TEXT("StringTable", "正在打印的作业将缺墨：%s")},
    {700, RES_TEXT("StringTable", "全部打印机")},
    {701, RES_TEXT("StringTable", "车间合计")},
    {702, RES_TEXT("StringTable", "打印机")},
    {704, RES_TEXT("StringTable", "无法连接")},
    {705, RES_TEXT("StringTable", "正在连接")},
    {706, RES_TEXT("StringTable", "需要密钥")},
    {707, RES_TEXT("StringTable", "机器未连接")},
    {708, RES_TEXT("StringTable", "就绪")},
    {709, RES_TEXT("StringTable", "操作员暂停")},
    {710, RES_TEXT("StringTable", "在机器面板上暂停")},
    {711, RES_TEXT("StringTable", "缺墨报警暂停")},
    {712, RES_TEXT("StringTable", "机器暂停")},
    {713, RES_TEXT("StringTable", "队列中作业：%d")},
    {715, RES_TEXT("StringTable", "最后响应于 %s")},
    {716, RES_TEXT("StringTable", "控制台拒绝了密钥")},
    {717, RES_TEXT("StringTable", "密钥不会通过明文 HTTP 发送")},
    {718, RES_TEXT("StringTable", "运行记录 (CSV)")},
    {721, RES_TEXT("StringTable", "下载")},
    {722, RES_TEXT("StringTable", "尚未发现打印机")},
    {723, RES_TEXT("StringTable", "打开控制台页面")},
};
// clang-format on

constexpr bool IsStrictlySorted() {
    // Starts at 1 because each row is compared with the one before it. Being constexpr, the loop
    // runs while compiling and costs nothing at start.
    for (std::size_t i = 1; i < std::size(kStrings); ++i) {
        // The comparison is >= and not >, so equal ids fail as well as descending ones: 27
        // followed by 29 passes, 29 followed by 29 does not. Gaps are allowed.
        if (kStrings[i - 1].nId >= kStrings[i].nId) {
            return false;
        }
    }
    return true;
}
// The binary search in LoadResString relies on this order; an id out of place could be missed, and
// the second of two equal ids would never be returned. A new row therefore goes at its place by
// number, not at the end: id 28 belongs between 27 and 29, and appended after 723 it would stop
// the build here.
static_assert(IsStrictlySorted(), "string table must be sorted by id without duplicates");

// The texts of the chosen language, one per entry of kStrings; empty while Chinese is shown.
std::vector<std::string> g_translated;

} // namespace

// Returns a pointer the caller must not free. A Chinese text lives as long as the program, but a
// translated one belongs to g_translated and becomes invalid at the next call of
// SetResStringTranslation, so callers that keep a text across a language change must copy it or
// load it again. The result is never null.
const char* LoadResString(int nId) {
    // Finds the first row whose id is not less than nId. That is the wanted row only if the id
    // exists, hence the test that follows.
    const auto* it = std::lower_bound(std::begin(kStrings), std::end(kStrings), nId,
                                      [](const ResString& entry, int id) { return entry.nId < id; });
    // Both tests are needed, in this order. For 28 the search stops at the row of 29, so the ids
    // differ; for 724 it runs past the last row, and reading nId there would be out of bounds.
    // Either way the caller gets an empty string, which can be printed or measured without a null
    // check.
    if (it == std::end(kStrings) || it->nId != nId) {
        return "";
    }
    // An empty vector means Chinese is shown; it must be ruled out first, because indexing it
    // would be out of bounds.
    if (!g_translated.empty()) {
        // The row's position, not its id, is the index. Ids 1 to 27 fill positions 0 to 26 and 28
        // is unused, so id 29 is found at position 27.
        const std::string& str = g_translated[std::size_t(it - std::begin(kStrings))];
        // An empty translation means there is none for this text, so a partly translated language
        // shows Chinese for the rest instead of blank labels.
        if (!str.empty())
            return str.c_str();
    }
    return it->pszText;
}

// Replaces the whole overlay, so nothing of the previous language remains. Many texts are printf
// formats and nothing here compares them with their translations: a translation of id 27 has to
// keep its %d, %d and %s in that order, or the arguments supplied for the Chinese text no longer
// match.
void SetResStringTranslation(const std::function<std::string(const ResString&)>& fnTranslate) {
    // Destroys the old strings, and with them the characters behind translated pointers handed out
    // earlier. It comes before the null test because an empty vector is exactly the state that
    // stands for Chinese.
    g_translated.clear();
    // An empty std::function cannot be called, as that would throw; here it is the request to go
    // back to Chinese, already met by the clear above.
    if (!fnTranslate)
        return;
    // The final size is known, so the vector is allocated once instead of growing while it is
    // filled.
    g_translated.reserve(std::size(kStrings));
    // One string is stored for every row, also when the result is empty; skipping such rows would
    // shift all later texts to wrong ids. While this loop runs the vector is shorter than the
    // table, so fnTranslate must work from the entry it is given and not call LoadResString, whose
    // index could lie beyond the filled part.
    for (const ResString& entry : kStrings)
        g_translated.push_back(fnTranslate(entry));
}

// Gives the rows with their Chinese texts whatever language is installed, in ascending order of
// id. The span only refers to the constant table and copies nothing, so it stays valid for the
// whole run. Position and id differ, so a caller looking for one id should use LoadResString
// rather than index the span.
std::span<const ResString> ResStringTable() {
    return kStrings;
}
