#include "StringTable.h"

#include <algorithm>
#include <iterator>

namespace {

// Sorted by id, one entry per line; ids not listed are unused.
// Texts are byte for byte what the operator sees: trailing blanks, full-width punctuation and
// printf directives included.
// clang-format off
constexpr ResString kStrings[] = {
    {1, "喷头状态图"},
    {2, "同色校准图"},
    {3, "各色校准图"},
    {4, "双向校准图"},
    {5, "步进校准图"},
    {6, "打印控制软件"},
    {7, "参数"},
    {8, "值"},
    {9, "预示"},
    {10, "创建预示中"},
    {11, "当前作业"},
    {12, "完成文件"},
    {13, "打印时间"},
    {14, "完成时间"},
    {15, "数量"},
    {16, "打印总耗时"},
    {17, "文件没有找到"},
    {18, "慢速"},
    {19, "中速"},
    {20, "快速"},
    {21, "作业"},
    {22, "历史记录"},
    {23, "剩余缓冲区空间为 %d M   "},
    {24, "服务器地址：%s              "},
    {25, "闪喷停止!!"},
    {26, "正在闪喷"},
    {27, "发送脉冲:%d  反馈脉冲:%d  %s                  "},
    {29, "打印机准备好"},
    {30, "打印中可能出现跳齿，系统已经自动复位"},
    {31, "提示"},
    {32, "文件名"},
    {33, "状态"},
    {34, "打印进度(面积)"},
    {35, "拷贝数量"},
    {36, "Pass数"},
    {37, "剩余时间"},
    {38, "准备打印"},
    {39, "打印中"},
    {40, "文件名:%s\n文件大小:%s\n作业宽度:%d mm\n作业高度:%d mm\n面积:%.2f平方\n颜色数:%d\n文件代码:%s\nYDPI:%d \n"},
    {41, "等待"},
    {42, "暂停"},
    {44, "作业正在打印，是否删除作业？"},
    {45, "准备打印"},
    {46, "此设备不能够打印图像长度超过%.1fm"},
    {47, "您所选定的磁盘剩余空间太小,请选择其它磁盘"},
    {48, "打印机忙，请先停止打印机!"},
    {49, "是否确认修改网络端口"},
    {50, "提示"},
    {51, "是否清除缓冲区"},
    {52, "文件"},
    {53, "确定"},
    {54, "打印机喷头K清洗中..."},
    {55, "打印机喷头C清洗中..."},
    {56, "打印机喷头M清洗中..."},
    {57, "打印机喷头Y清洗中..."},
    {58, "打印机喷头LC清洗中..."},
    {59, "打印机喷头LM清洗中..."},
    {60, "打印机墨泵工作中..."},
    {61, "打印机喷头清洗中..."},
    {62, "打印机测纸中..."},
    {63, "打印机切纸中"},
    {64, "打印机打印暂停中..."},
    {65, "打印机打印中..."},
    {66, "打印机电机向左移动"},
    {67, "打印机电机向右移动"},
    {68, "打印机电机向上移动"},
    {69, "打印机电机向下移动"},
    {72, "打印机已经关机"},
    {73, "打印没有准备好"},
    {74, "打印机脱机状态"},
    {75, "打印机错误"},
    {76, "机器长度测试"},
    {77, "机器跳齿测试"},
    {78, "测试电机运动没有问题。"},
    {79, "机器长度设置不正确，请点击校准里面的电机长度校准来重新确定机器长度"},
    {80, "电机光栅读取出现问题，请检查用酒精清洗光栅，或更换光栅读头"},
    {81, "电机或者连接电机皮带出现问题，请检查电机皮带是否出现跳齿，或更换电机"},
    {82, "电路板上18P薄膜线出现问题，更换18P的薄膜线"},
    {83, "测试开始"},
    {84, "测试结束"},
    {86, "提示"},
    {89, "送布方向齿轮比测试"},
    {90, "数值不能够<0"},
    {91, "垂直校准图"},
    {100, "测试电机运动失败，机器没有报告原因。请重新测试，如仍失败，请打电话给专业人员询问"},
    {101, "打印机没有连接"},
};
// clang-format on

constexpr bool IsStrictlySorted() {
    for (std::size_t i = 1; i < std::size(kStrings); ++i) {
        if (kStrings[i - 1].nId >= kStrings[i].nId) {
            return false;
        }
    }
    return true;
}
static_assert(IsStrictlySorted(), "string table must be sorted by id without duplicates");

} // namespace

const char* LoadResString(int nId) {
    const auto* it = std::lower_bound(std::begin(kStrings), std::end(kStrings), nId,
                                      [](const ResString& entry, int id) { return entry.nId < id; });
    if (it == std::end(kStrings) || it->nId != nId) {
        return "";
    }
    return it->pszText;
}

std::span<const ResString> ResStringTable() {
    return kStrings;
}
