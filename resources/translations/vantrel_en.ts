<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh">
<context>
    <name>ButtonFaces</name>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>重置</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>恢复</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>清洗</source>
        <translation>Clean</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>向左</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>向右</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>向上</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>向下</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>双向+</source>
        <translation>Bidir +</translation>
    </message>
    <message>
        <source>双向-</source>
        <translation>Bidir -</translation>
    </message>
    <message>
        <source>步进+</source>
        <translation>Step +</translation>
    </message>
    <message>
        <source>步进-</source>
        <translation>Step -</translation>
    </message>
    <message>
        <source>软件设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>调整设置</source>
        <translation>Calibrate</translation>
    </message>
    <message>
        <source>喷头温度</source>
        <translation>Heads</translation>
    </message>
    <message>
        <source>UV设置</source>
        <translation>UV lamps</translation>
    </message>
    <message>
        <source>机器测试</source>
        <translation>Tests</translation>
    </message>
    <message>
        <source>计数维护</source>
        <translation>Counters</translation>
    </message>
</context>
<context>
    <name>CAdjustSetDlg</name>
    <message>
        <source>打印...</source>
        <translation>Print...</translation>
    </message>
    <message>
        <source>校准设定</source>
        <translation>Calibration settings</translation>
    </message>
    <message>
        <source>校准图打印</source>
        <translation>Print a calibration pattern</translation>
    </message>
</context>
<context>
    <name>CDelFileDlg</name>
    <message>
        <source>任务删除提示</source>
        <translation>Delete jobs</translation>
    </message>
    <message>
        <source>你真的要删除作业吗?</source>
        <translation>Do you really want to delete the jobs?</translation>
    </message>
    <message>
        <source>同时删除RIP文件</source>
        <translation>Also delete the RIP files</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>CHeadParamDlg</name>
    <message>
        <source>喷头设置</source>
        <translation>Head settings</translation>
    </message>
    <message>
        <source>喷头基准参数</source>
        <translation>Head base values</translation>
    </message>
    <message>
        <source>喷头偏移基准参数</source>
        <translation>Head offset base values</translation>
    </message>
    <message>
        <source>喷头的温度(C)</source>
        <translation>Head temperature (°C)</translation>
    </message>
    <message>
        <source>喷头的电压(V)</source>
        <translation>Head voltage (V)</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>请输入一个数字。</source>
        <translation>Please enter a number.</translation>
    </message>
    <message>
        <source>6头6色1组</source>
        <translation>6 heads, 6C, 1 group</translation>
    </message>
    <message>
        <source>12头6色2组</source>
        <translation>12 heads, 6C, 2 groups</translation>
    </message>
    <message>
        <source>12头4色3组</source>
        <translation>12 heads, 4C, 3 groups</translation>
    </message>
    <message>
        <source>16头4色4组</source>
        <translation>16 heads, 4C, 4 groups</translation>
    </message>
</context>
<context>
    <name>CInkArea</name>
    <message>
        <source>作业宽度：%.3f mm 作业高度：%.3fmm</source>
        <translation>Job width: %.3f mm  Job height: %.3f mm</translation>
    </message>
</context>
<context>
    <name>CInkSelectDlg</name>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>墨量选择</source>
        <translation>Ink amount</translation>
    </message>
    <message>
        <source>文件名：</source>
        <translation>File name:</translation>
    </message>
    <message>
        <source>画面起始打印设置(单位：mm)</source>
        <translation>Print area (mm)</translation>
    </message>
    <message>
        <source>起始横向距离</source>
        <translation>Start across</translation>
    </message>
    <message>
        <source>起始纵向距离:</source>
        <translation>Start along:</translation>
    </message>
    <message>
        <source>终止横向距离</source>
        <translation>End across</translation>
    </message>
    <message>
        <source>终止纵向距离:</source>
        <translation>End along:</translation>
    </message>
    <message>
        <source>打印整个画面</source>
        <translation>Print the whole image</translation>
    </message>
    <message>
        <source>图像倒印</source>
        <translation>Upside down</translation>
    </message>
    <message>
        <source>图像镜像</source>
        <translation>Mirror</translation>
    </message>
    <message>
        <source>横向打印份数:</source>
        <translation>Copies across:</translation>
    </message>
    <message>
        <source>份</source>
        <translation>copies</translation>
    </message>
    <message>
        <source>图像间的距离</source>
        <translation>Gap between images</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消打印</source>
        <translation>Cancel print</translation>
    </message>
</context>
<context>
    <name>CMachineTestDlg</name>
    <message>
        <source>机器测试</source>
        <translation>Machine test</translation>
    </message>
    <message>
        <source>进入测试</source>
        <translation>Start test</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>CPrintedJobWnd</name>
    <message>
        <source>文本文件(*.txt)</source>
        <translation>Text files (*.txt)</translation>
    </message>
    <message>
        <source>删除 	Delete</source>
        <translation>Delete	Delete</translation>
    </message>
    <message>
        <source>移动至打印栏 ...</source>
        <translation>Move to the queue ...</translation>
    </message>
    <message>
        <source>导出打印记录 ...</source>
        <translation>Export print records ...</translation>
    </message>
</context>
<context>
    <name>CSendAndSaveFile</name>
    <message>
        <source>设备名称：</source>
        <translation>Console name:</translation>
    </message>
    <message>
        <source>设备位置：</source>
        <translation>Location:</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>System language</translation>
    </message>
    <message>
        <source>界面语言：</source>
        <translation>Language:</translation>
    </message>
    <message>
        <source>（下次启动时生效）</source>
        <translation>(takes effect at the next start)</translation>
    </message>
    <message>
        <source>网络打印设置</source>
        <translation>Network print settings</translation>
    </message>
    <message>
        <source>缓冲区所在磁盘剩余空间：%d M</source>
        <translation>Free space on the spool disk: %d M</translation>
    </message>
    <message>
        <source>打印完成后删除缓冲文件</source>
        <translation>Delete the spooled file after printing</translation>
    </message>
    <message>
        <source>打印前是否选择墨量或打印位置</source>
        <translation>Choose ink and print position before printing</translation>
    </message>
    <message>
        <source>清空缓冲区</source>
        <translation>Empty spool</translation>
    </message>
    <message>
        <source>设置端口：</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>缓冲区路径：</source>
        <translation>Spool folder:</translation>
    </message>
    <message>
        <source>打印文件份数：</source>
        <translation>Copies:</translation>
    </message>
    <message>
        <source>份</source>
        <translation>copies</translation>
    </message>
    <message>
        <source>默认Pass数</source>
        <translation>Default passes</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>请输入缓冲区所在文件夹的完整路径。</source>
        <translation>Please enter the full path of the spool folder.</translation>
    </message>
    <message>
        <source>端口由命令行 --listen 设定，本次运行中不能在此修改。</source>
        <translation>The port was set by --listen on the command line and cannot be changed here during this run.</translation>
    </message>
    <message>
        <source>端口 %1 无法使用，设置未保存：</source>
        <translation>Port %1 cannot be used; the settings were not saved: </translation>
    </message>
    <message>
        <source>无法创建缓冲区文件夹：</source>
        <translation>Cannot create the spool folder: </translation>
    </message>
    <message>
        <source>无法保存设置：</source>
        <translation>Cannot save the settings: </translation>
    </message>
</context>
<context>
    <name>CTestMotor</name>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>电机跳齿测试</source>
        <translation>Motor tooth-skip test</translation>
    </message>
    <message>
        <source>本功能是测试喷绘机横向电机运动系统是否正常。</source>
        <translation>This tests whether the carriage motor system of the printer moves correctly.</translation>
    </message>
    <message>
        <source>测试可能出现以下问题：</source>
        <translation>The test may find these problems:</translation>
    </message>
    <message>
        <source>请依次检查上面出现的问题，如不能解决，请打电话给专业人员询问</source>
        <translation>Please check the problems above one by one; if they cannot be solved, call a service technician</translation>
    </message>
</context>
<context>
    <name>CUVSettingDlg</name>
    <message>
        <source>UV灯设定</source>
        <translation>UV lamp settings</translation>
    </message>
    <message>
        <source>左边</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>右边</source>
        <translation>Right</translation>
    </message>
    <message>
        <source>UV灯选择--&gt;</source>
        <translation>UV lamps --&gt;</translation>
    </message>
    <message>
        <source>UV灯选择&lt;--</source>
        <translation>UV lamps &lt;--</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>CVantrelDlg</name>
    <message>
        <source>打印起始位置</source>
        <translation>Start position</translation>
    </message>
    <message>
        <source>打印速度</source>
        <translation>Print speed</translation>
    </message>
</context>
<context>
    <name>NetPrintSettings</name>
    <message>
        <source>请输入一个介于 1 和 65535 之间的端口号。</source>
        <translation>Please enter a port number between 1 and 65535.</translation>
    </message>
    <message>
        <source>请输入一个介于 1 和 100 之间的整数。</source>
        <translation>Please enter a whole number between 1 and 100.</translation>
    </message>
    <message>
        <source>缓冲区路径无效：</source>
        <translation>Invalid spool folder: </translation>
    </message>
    <message>
        <source>缓冲区路径不是文件夹：</source>
        <translation>The spool path is not a folder: </translation>
    </message>
    <message>
        <source>缓冲区路径不是缓冲区文件夹：</source>
        <translation>The path is not a spool folder: </translation>
    </message>
    <message>
        <source>缓冲区路径包含程序文件夹：</source>
        <translation>The spool folder holds the console&apos;s home folder: </translation>
    </message>
</context>
<context>
    <name>OrbiskStrings</name>
    <message>
        <source>关于 Orbisk(&amp;A)...</source>
        <translation>&amp;About Orbisk...</translation>
    </message>
    <message>
        <source>配置管理器</source>
        <translation>Configuration manager</translation>
    </message>
    <message>
        <source>状态及描述</source>
        <translation>State and description</translation>
    </message>
    <message>
        <source>路径</source>
        <translation>Path</translation>
    </message>
    <message>
        <source>操作</source>
        <translation>Actions</translation>
    </message>
    <message>
        <source>校准图转换小工具4C-&gt;8C</source>
        <translation>Calibration file converter 4C-&gt;8C</translation>
    </message>
    <message>
        <source>选择软件路径</source>
        <translation>Choose software path</translation>
    </message>
    <message>
        <source>使用工具所在目录</source>
        <translation>Use the tool&apos;s folder</translation>
    </message>
    <message>
        <source>导入</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>覆盖文件</source>
        <translation>Overwrite</translation>
    </message>
    <message>
        <source>修改描述</source>
        <translation>Edit description</translation>
    </message>
    <message>
        <source>删除存档</source>
        <translation>Delete archive</translation>
    </message>
    <message>
        <source>选择</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>转换</source>
        <translation>Convert</translation>
    </message>
    <message>
        <source>请在列表中选择一个文件</source>
        <translation>Please select a file in the list</translation>
    </message>
    <message>
        <source>确认删除</source>
        <translation>Delete </translation>
    </message>
    <message>
        <source>?</source>
        <translation>?</translation>
    </message>
    <message>
        <source>确认使用</source>
        <translation>Replace the current configuration file with </translation>
    </message>
    <message>
        <source>替换原来配置文件?</source>
        <translation>?</translation>
    </message>
    <message>
        <source>关于 Orbisk</source>
        <translation>About Orbisk</translation>
    </message>
    <message>
        <source>Orbisk，1.0 版</source>
        <translation>Orbisk, version 1.0</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>描述</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>储存时间%d年%d月%d日%d : %d : %d</source>
        <translation>Stored %d-%d-%d %d : %d : %d</translation>
    </message>
    <message>
        <source>修改时间%d年%d月%d日%d : %d : %d</source>
        <translation>Modified %d-%d-%d %d : %d : %d</translation>
    </message>
    <message>
        <source>请添加描述</source>
        <translation>Please add a description</translation>
    </message>
    <message>
        <source>手动添加后请设置描述</source>
        <translation>Added by hand: please set a description</translation>
    </message>
    <message>
        <source>Ini File(*.ini);;All File(*)</source>
        <translation>Ini files (*.ini);;All files (*)</translation>
    </message>
    <message>
        <source>Prn File(*.prn);;Prt File(*.prt);;All File(*)</source>
        <translation>Prn files (*.prn);;Prt files (*.prt);;All files (*)</translation>
    </message>
    <message>
        <source>转换完成!</source>
        <translation>Conversion finished!</translation>
    </message>
    <message>
        <source>文件不存在或者被占用!</source>
        <translation>The file does not exist or is in use!</translation>
    </message>
    <message>
        <source>文件格式无法解析</source>
        <translation>The file format cannot be read</translation>
    </message>
    <message>
        <source>源文件不是4色文件，无法转换</source>
        <translation>The source is not a 4-colour file; it cannot be converted</translation>
    </message>
    <message>
        <source>文件头中的图像宽度为0，无法转换</source>
        <translation>The header gives an image width of 0; it cannot be converted</translation>
    </message>
    <message>
        <source>文件头中的数值无效，无法转换</source>
        <translation>The header holds invalid values; it cannot be converted</translation>
    </message>
    <message>
        <source>源文件比文件头标明的数据短，文件不完整，无法转换</source>
        <translation>The source is shorter than its header says: the file is incomplete and cannot be converted</translation>
    </message>
    <message>
        <source>输出文件不能是源文件本身，请选择另一个输出文件</source>
        <translation>The output cannot be the source file itself; please choose another output file</translation>
    </message>
    <message>
        <source>无法写入输出文件，原有文件未改动：</source>
        <translation>Cannot write the output file; the existing file is unchanged: </translation>
    </message>
    <message>
        <source>读取源文件失败：</source>
        <translation>Reading the source file failed: </translation>
    </message>
    <message>
        <source>转换已取消，输出文件未改动</source>
        <translation>Conversion cancelled; the output file is unchanged</translation>
    </message>
    <message>
        <source>源文件：</source>
        <translation>Source file: </translation>
    </message>
    <message>
        <source>%p% 正在保存到磁盘...</source>
        <translation>Saving to disk... %p%</translation>
    </message>
    <message>
        <source>导出失败，原来的配置文件未改动：</source>
        <translation>Export failed; the configuration file is unchanged: </translation>
    </message>
    <message>
        <source>导入失败：</source>
        <translation>Import failed: </translation>
    </message>
    <message>
        <source>覆盖失败，存档未改动：</source>
        <translation>Overwrite failed; the archive is unchanged: </translation>
    </message>
    <message>
        <source>删除存档失败：</source>
        <translation>Deleting the archive failed: </translation>
    </message>
    <message>
        <source>描述保存失败：</source>
        <translation>Saving the description failed: </translation>
    </message>
    <message>
        <source>软件路径保存失败：</source>
        <translation>Saving the software path failed: </translation>
    </message>
    <message>
        <source>Orbisk</source>
        <translation>Orbisk</translation>
    </message>
    <message>
        <source>Orbisk: configuration archive manager and 4C-&gt;8C calibration file converter</source>
        <translation>Orbisk: configuration archive manager and 4C-&gt;8C calibration file converter</translation>
    </message>
    <message>
        <source>Folder holding ConfigData/ and TextData/ (default ~/.local/share/orbisk/).</source>
        <translation>Folder holding ConfigData/ and TextData/ (default ~/.local/share/orbisk/).</translation>
    </message>
    <message>
        <source>Convert the 4-colour job file SOURCE into the 8-colour file OUTPUT, without a window.</source>
        <translation>Convert the 4-colour job file SOURCE into the 8-colour file OUTPUT, without a window.</translation>
    </message>
    <message>
        <source>usage: orbisk --convert SOURCE OUTPUT</source>
        <translation>usage: orbisk --convert SOURCE OUTPUT</translation>
    </message>
</context>
<context>
    <name>StringTable</name>
    <message>
        <source>喷头状态图</source>
        <translation>Nozzle check</translation>
    </message>
    <message>
        <source>同色校准图</source>
        <translation>Same-colour alignment</translation>
    </message>
    <message>
        <source>各色校准图</source>
        <translation>Colour-to-colour alignment</translation>
    </message>
    <message>
        <source>双向校准图</source>
        <translation>Bidirectional alignment</translation>
    </message>
    <message>
        <source>步进校准图</source>
        <translation>Feed step alignment</translation>
    </message>
    <message>
        <source>打印控制软件</source>
        <translation>Print control software</translation>
    </message>
    <message>
        <source>参数</source>
        <translation>Parameter</translation>
    </message>
    <message>
        <source>值</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>预示</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>创建预示中</source>
        <translation>Creating preview</translation>
    </message>
    <message>
        <source>当前作业</source>
        <translation>Current job</translation>
    </message>
    <message>
        <source>完成文件</source>
        <translation>Finished file</translation>
    </message>
    <message>
        <source>打印时间</source>
        <translation>Print time</translation>
    </message>
    <message>
        <source>完成时间</source>
        <translation>Finished at</translation>
    </message>
    <message>
        <source>数量</source>
        <translation>Qty</translation>
    </message>
    <message>
        <source>打印总耗时</source>
        <translation>Total time</translation>
    </message>
    <message>
        <source>文件没有找到</source>
        <translation>File not found</translation>
    </message>
    <message>
        <source>慢速</source>
        <translation>Slow</translation>
    </message>
    <message>
        <source>中速</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>快速</source>
        <translation>Fast</translation>
    </message>
    <message>
        <source>作业</source>
        <translation>Jobs</translation>
    </message>
    <message>
        <source>历史记录</source>
        <translation>History</translation>
    </message>
    <message>
        <source>剩余缓冲区空间为 %d M   </source>
        <translation>Free spool space: %d M   </translation>
    </message>
    <message>
        <source>服务器地址：%s              </source>
        <translation>Server address: %s              </translation>
    </message>
    <message>
        <source>闪喷停止!!</source>
        <translation>Flash off!!</translation>
    </message>
    <message>
        <source>正在闪喷</source>
        <translation>Flashing</translation>
    </message>
    <message>
        <source>发送脉冲:%d  反馈脉冲:%d  %s                  </source>
        <translation>Sent:%d  Feedback:%d  %s                  </translation>
    </message>
    <message>
        <source>打印机准备好</source>
        <translation>Printer ready</translation>
    </message>
    <message>
        <source>打印中可能出现跳齿，系统已经自动复位</source>
        <translation>The belt may have skipped a tooth while printing; the system has reset itself</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>文件名</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>打印进度(面积)</source>
        <translation>Progress (area)</translation>
    </message>
    <message>
        <source>拷贝数量</source>
        <translation>Copies</translation>
    </message>
    <message>
        <source>Pass数</source>
        <translation>Passes</translation>
    </message>
    <message>
        <source>剩余时间</source>
        <translation>Time left</translation>
    </message>
    <message>
        <source>准备打印</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>打印中</source>
        <translation>Printing</translation>
    </message>
    <message>
        <source>文件名:%s
文件大小:%s
作业宽度:%d mm
作业高度:%d mm
面积:%.2f平方
颜色数:%d
文件代码:%s
YDPI:%d 
</source>
        <translation>File name:%s
File size:%s
Job width:%d mm
Job height:%d mm
Area:%.2f m²
Colours:%d
File code:%s
YDPI:%d 
</translation>
    </message>
    <message>
        <source>等待</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>作业正在打印，是否删除作业？</source>
        <translation>The job is printing. Delete it?</translation>
    </message>
    <message>
        <source>此设备不能够打印图像长度超过%.1fm</source>
        <translation>This machine cannot print images longer than %.1f m</translation>
    </message>
    <message>
        <source>您所选定的磁盘剩余空间太小,请选择其它磁盘</source>
        <translation>The chosen disk has too little free space; please choose another disk</translation>
    </message>
    <message>
        <source>打印机忙，请先停止打印机!</source>
        <translation>The printer is busy; please stop the printer first!</translation>
    </message>
    <message>
        <source>是否确认修改网络端口</source>
        <translation>Change the network port?</translation>
    </message>
    <message>
        <source>是否清除缓冲区</source>
        <translation>Empty the spool folder </translation>
    </message>
    <message>
        <source>文件</source>
        <translation> of its job files?</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>打印机喷头K清洗中...</source>
        <translation>Cleaning head K...</translation>
    </message>
    <message>
        <source>打印机喷头C清洗中...</source>
        <translation>Cleaning head C...</translation>
    </message>
    <message>
        <source>打印机喷头M清洗中...</source>
        <translation>Cleaning head M...</translation>
    </message>
    <message>
        <source>打印机喷头Y清洗中...</source>
        <translation>Cleaning head Y...</translation>
    </message>
    <message>
        <source>打印机喷头LC清洗中...</source>
        <translation>Cleaning head LC...</translation>
    </message>
    <message>
        <source>打印机喷头LM清洗中...</source>
        <translation>Cleaning head LM...</translation>
    </message>
    <message>
        <source>打印机墨泵工作中...</source>
        <translation>Ink pump running...</translation>
    </message>
    <message>
        <source>打印机喷头清洗中...</source>
        <translation>Cleaning heads...</translation>
    </message>
    <message>
        <source>打印机测纸中...</source>
        <translation>Measuring media...</translation>
    </message>
    <message>
        <source>打印机切纸中</source>
        <translation>Cutting media</translation>
    </message>
    <message>
        <source>打印机打印暂停中...</source>
        <translation>Printing paused...</translation>
    </message>
    <message>
        <source>打印机打印中...</source>
        <translation>Printing...</translation>
    </message>
    <message>
        <source>打印机电机向左移动</source>
        <translation>Carriage moving left</translation>
    </message>
    <message>
        <source>打印机电机向右移动</source>
        <translation>Carriage moving right</translation>
    </message>
    <message>
        <source>打印机电机向上移动</source>
        <translation>Media moving up</translation>
    </message>
    <message>
        <source>打印机电机向下移动</source>
        <translation>Media moving down</translation>
    </message>
    <message>
        <source>打印机已经关机</source>
        <translation>Printer switched off</translation>
    </message>
    <message>
        <source>打印没有准备好</source>
        <translation>Printer not ready</translation>
    </message>
    <message>
        <source>打印机脱机状态</source>
        <translation>Printer offline</translation>
    </message>
    <message>
        <source>打印机错误</source>
        <translation>Printer error</translation>
    </message>
    <message>
        <source>机器长度测试</source>
        <translation>Machine length test</translation>
    </message>
    <message>
        <source>机器跳齿测试</source>
        <translation>Tooth-skip test</translation>
    </message>
    <message>
        <source>测试电机运动没有问题。</source>
        <translation>The motor moves correctly.</translation>
    </message>
    <message>
        <source>机器长度设置不正确，请点击校准里面的电机长度校准来重新确定机器长度</source>
        <translation>The machine length is set wrongly; run the motor length calibration to measure the machine length again</translation>
    </message>
    <message>
        <source>电机光栅读取出现问题，请检查用酒精清洗光栅，或更换光栅读头</source>
        <translation>The motor&apos;s encoder strip reads badly; clean the strip with alcohol or replace the encoder reader</translation>
    </message>
    <message>
        <source>电机或者连接电机皮带出现问题，请检查电机皮带是否出现跳齿，或更换电机</source>
        <translation>The motor or its belt has a fault; check the belt for skipped teeth or replace the motor</translation>
    </message>
    <message>
        <source>电路板上18P薄膜线出现问题，更换18P的薄膜线</source>
        <translation>The 18-pin flat cable on the board has a fault; replace the 18-pin flat cable</translation>
    </message>
    <message>
        <source>测试开始</source>
        <translation>Start test</translation>
    </message>
    <message>
        <source>测试结束</source>
        <translation>End test</translation>
    </message>
    <message>
        <source>送布方向齿轮比测试</source>
        <translation>Feed gear ratio test</translation>
    </message>
    <message>
        <source>数值不能够&lt;0</source>
        <translation>The value cannot be &lt; 0</translation>
    </message>
    <message>
        <source>垂直校准图</source>
        <translation>Vertical alignment</translation>
    </message>
    <message>
        <source>测试电机运动失败，机器没有报告原因。请重新测试，如仍失败，请打电话给专业人员询问</source>
        <translation>The motor test failed and the machine gave no reason. Please test again; if it fails again, call a service technician</translation>
    </message>
    <message>
        <source>打印机没有连接</source>
        <translation>Printer not connected</translation>
    </message>
    <message>
        <source>今日</source>
        <translation>Today</translation>
    </message>
    <message>
        <source>面积(平方米)</source>
        <translation>Area (m²)</translation>
    </message>
    <message>
        <source>墨量</source>
        <translation>Ink</translation>
    </message>
    <message>
        <source>%s墨量:%s ml
</source>
        <translation>Ink %s:%s ml
</translation>
    </message>
    <message>
        <source>总墨量:%s ml
</source>
        <translation>Total ink:%s ml
</translation>
    </message>
    <message>
        <source>墨水成本:%s
</source>
        <translation>Ink cost:%s
</translation>
    </message>
    <message>
        <source>打印面积:%.2f平方
</source>
        <translation>Printed area:%.2f m²
</translation>
    </message>
    <message>
        <source>预计时间:%s
</source>
        <translation>Printing time:%s
</translation>
    </message>
    <message>
        <source>墨滴体积:%s
</source>
        <translation>Drop volume:%s
</translation>
    </message>
    <message>
        <source>打印速度:%s
</source>
        <translation>Speed:%s
</translation>
    </message>
    <message>
        <source>文件不存在</source>
        <translation>File Not Exist</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>已打印</source>
        <translation>Printed</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>机器中断打印</source>
        <translation>Broken off by the machine</translation>
    </message>
    <message>
        <source>接收中断</source>
        <translation>Arrival broken off</translation>
    </message>
    <message>
        <source>意外中断</source>
        <translation>Interrupted</translation>
    </message>
    <message>
        <source>剩余缓冲区空间为 %s GB</source>
        <translation>Free spool space: %s GB</translation>
    </message>
    <message>
        <source>更新于 %s</source>
        <translation>Updated %s</translation>
    </message>
    <message>
        <source>第%d页</source>
        <translation>Page %d</translation>
    </message>
    <message>
        <source>挂起</source>
        <translation>Held</translation>
    </message>
    <message>
        <source>挂起作业</source>
        <translation>Hold</translation>
    </message>
    <message>
        <source>释放作业</source>
        <translation>Release</translation>
    </message>
    <message>
        <source>挂起至…</source>
        <translation>Hold until…</translation>
    </message>
    <message>
        <source>本作业后停止</source>
        <translation>Stop after this job</translation>
    </message>
    <message>
        <source>所选作业中有挂起的作业。释放并开始打印吗？</source>
        <translation>Some of the selected jobs are held. Release them and start printing?</translation>
    </message>
    <message>
        <source>下一个作业：%s
尺寸：%.0f × %.0f mm，%d 份

介质已装好、平台已清空吗？</source>
        <translation>Next job: %s
Size: %.0f × %.0f mm, %d copies

Is the media loaded and the bed clear?</translation>
    </message>
    <message>
        <source>确认下一个作业</source>
        <translation>Confirm the next job</translation>
    </message>
    <message>
        <source>挂起至（时:分）：</source>
        <translation>Hold until (HH:MM):</translation>
    </message>
    <message>
        <source>挂起至 %s</source>
        <translation>Held until %s</translation>
    </message>
    <message>
        <source>状态页无法在端口 %d 上监听</source>
        <translation>The status page cannot listen on port %d</translation>
    </message>
    <message>
        <source>API 密钥</source>
        <translation>API keys</translation>
    </message>
    <message>
        <source>API 密钥...</source>
        <translation>API keys...</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>角色</source>
        <translation>Role</translation>
    </message>
    <message>
        <source>创建时间</source>
        <translation>Created</translation>
    </message>
    <message>
        <source>查看者</source>
        <translation>Viewer</translation>
    </message>
    <message>
        <source>操作员</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>创建</source>
        <translation>Create</translation>
    </message>
    <message>
        <source>吊销</source>
        <translation>Revoke</translation>
    </message>
    <message>
        <source>新密钥只显示这一次，请立即复制并妥善保存：</source>
        <translation>The new key is shown only this once; copy it and keep it safe:</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>确定要吊销密钥 %s 吗？使用它的程序将无法再访问控制台。</source>
        <translation>Revoke the key %s? Programs that use it can no longer reach the console.</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>无法保存密钥：</source>
        <translation>The keys could not be saved: </translation>
    </message>
    <message>
        <source>查看者可以读取状态；操作员还可以控制队列。</source>
        <translation>A viewer reads the status; an operator also controls the queue.</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>暂停打印</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>操作员密钥</source>
        <translation>Operator key</translation>
    </message>
    <message>
        <source>忘记密钥</source>
        <translation>Forget the key</translation>
    </message>
    <message>
        <source>将作业文件拖放到此处即可打印</source>
        <translation>Drop a job file here to print it</translation>
    </message>
    <message>
        <source>正在上传 %s</source>
        <translation>Uploading %s</translation>
    </message>
    <message>
        <source>已上传，作业 %d</source>
        <translation>Uploaded: job %d</translation>
    </message>
    <message>
        <source>选择文件…</source>
        <translation>Choose a file…</translation>
    </message>
    <message>
        <source>作业名称:%s
</source>
        <translation>Job name:%s
</translation>
    </message>
    <message>
        <source>生产报表</source>
        <translation>Production report</translation>
    </message>
    <message>
        <source>状态页</source>
        <translation>Status page</translation>
    </message>
    <message>
        <source>从</source>
        <translation>From</translation>
    </message>
    <message>
        <source>至</source>
        <translation>To</translation>
    </message>
    <message>
        <source>按日</source>
        <translation>By day</translation>
    </message>
    <message>
        <source>按周</source>
        <translation>By week</translation>
    </message>
    <message>
        <source>按月</source>
        <translation>By month</translation>
    </message>
    <message>
        <source>时段</source>
        <translation>Period</translation>
    </message>
    <message>
        <source>成本</source>
        <translation>Cost</translation>
    </message>
    <message>
        <source>下载 CSV</source>
        <translation>Download CSV</translation>
    </message>
    <message>
        <source>近7天</source>
        <translation>Last 7 days</translation>
    </message>
    <message>
        <source>近30天</source>
        <translation>Last 30 days</translation>
    </message>
    <message>
        <source>本月</source>
        <translation>This month</translation>
    </message>
    <message>
        <source>上月</source>
        <translation>Last month</translation>
    </message>
    <message>
        <source>今年</source>
        <translation>This year</translation>
    </message>
    <message>
        <source>合计</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>%d 次打印没有墨量数据，其墨量和成本未计入</source>
        <translation>%d runs have no ink figures: their ink and cost are not counted</translation>
    </message>
    <message>
        <source>打印时长</source>
        <translation>Printing time</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>最小化</source>
        <translation>Minimise</translation>
    </message>
    <message>
        <source>%s（共%d次）</source>
        <translation>%s (%d times)</translation>
    </message>
    <message>
        <source>无法在端口 %d 上接收作业</source>
        <translation>Cannot take jobs on port %d</translation>
    </message>
    <message>
        <source>缓冲区文件夹无法写入：%s</source>
        <translation>Spool folder cannot be written: %s</translation>
    </message>
    <message>
        <source>%s 墨水不足，还差 %s ml</source>
        <translation>%s short by %s ml</translation>
    </message>
    <message>
        <source>缓冲区空间不足，还差 %s MB</source>
        <translation>spool short by %s MB</translation>
    </message>
    <message>
        <source>；</source>
        <translation>; </translation>
    </message>
    <message>
        <source>%s

仍然开始打印吗？</source>
        <translation>%s

Start anyway?</translation>
    </message>
    <message>
        <source>作业无法打印完</source>
        <translation>The job would not finish</translation>
    </message>
    <message>
        <source>挂起：%s</source>
        <translation>Held: %s</translation>
    </message>
    <message>
        <source>墨盒</source>
        <translation>Ink tanks</translation>
    </message>
    <message>
        <source>墨盒...</source>
        <translation>Ink tanks...</translation>
    </message>
    <message>
        <source>墨水</source>
        <translation>Ink</translation>
    </message>
    <message>
        <source>余量 (ml)</source>
        <translation>Level (ml)</translation>
    </message>
    <message>
        <source>警告值 (ml)</source>
        <translation>Warn at (ml)</translation>
    </message>
    <message>
        <source>维护到期：%s</source>
        <translation>Maintenance due: %s</translation>
    </message>
    <message>
        <source>计数与维护</source>
        <translation>Counters and maintenance</translation>
    </message>
    <message>
        <source>计数</source>
        <translation>Counters</translation>
    </message>
    <message>
        <source>维护</source>
        <translation>Maintenance</translation>
    </message>
    <message>
        <source>打印面积 (m²)</source>
        <translation>Area printed (m²)</translation>
    </message>
    <message>
        <source>打印行数</source>
        <translation>Lines printed</translation>
    </message>
    <message>
        <source>打印份数</source>
        <translation>Copies printed</translation>
    </message>
    <message>
        <source>打印次数</source>
        <translation>Print runs</translation>
    </message>
    <message>
        <source>打印时长 (小时)</source>
        <translation>Hours printed</translation>
    </message>
    <message>
        <source>左 UV 灯点亮 (小时)</source>
        <translation>Left UV lamp on (hours)</translation>
    </message>
    <message>
        <source>右 UV 灯点亮 (小时)</source>
        <translation>Right UV lamp on (hours)</translation>
    </message>
    <message>
        <source>喷头清洗次数</source>
        <translation>Head cleanings</translation>
    </message>
    <message>
        <source>&#x3000;由清洗按钮</source>
        <translation>   from the clean button</translation>
    </message>
    <message>
        <source>&#x3000;由机器面板</source>
        <translation>   from the machine&apos;s panel</translation>
    </message>
    <message>
        <source>&#x3000;作业前维护</source>
        <translation>   before a job (maintenance)</translation>
    </message>
    <message>
        <source>机器连接次数</source>
        <translation>Machine connects</translation>
    </message>
    <message>
        <source>机器断开次数</source>
        <translation>Machine disconnects</translation>
    </message>
    <message>
        <source>自 %s 起计数</source>
        <translation>Counted since %s</translation>
    </message>
    <message>
        <source>任务</source>
        <translation>Task</translation>
    </message>
    <message>
        <source>周期</source>
        <translation>Every</translation>
    </message>
    <message>
        <source>上次完成后</source>
        <translation>Since last done</translation>
    </message>
    <message>
        <source>上次完成</source>
        <translation>Last done</translation>
    </message>
    <message>
        <source>到期</source>
        <translation>Due</translation>
    </message>
    <message>
        <source>未到期</source>
        <translation>Not due</translation>
    </message>
    <message>
        <source>完成...</source>
        <translation>Done...</translation>
    </message>
    <message>
        <source>完成人：</source>
        <translation>Done by:</translation>
    </message>
    <message>
        <source>备注：</source>
        <translation>Note:</translation>
    </message>
    <message>
        <source>无法记录维护：</source>
        <translation>Cannot record the maintenance: </translation>
    </message>
    <message>
        <source>没有维护任务（在配置文件的 [Maintenance] 中设置）</source>
        <translation>No maintenance tasks (they are set in the profile&apos;s [Maintenance] section)</translation>
    </message>
    <message>
        <source>维护到期：%s

下一个作业 %s 开始之前，%s？</source>
        <translation>Maintenance due: %s

Before the next job, %s, starts: %s?</translation>
    </message>
    <message>
        <source>作业前维护</source>
        <translation>Maintenance before the job</translation>
    </message>
    <message>
        <source>打印喷头状态图</source>
        <translation>print the nozzle check</translation>
    </message>
    <message>
        <source>清洗喷头</source>
        <translation>clean the heads</translation>
    </message>
    <message>
        <source>清洗喷头并打印喷头状态图</source>
        <translation>clean the heads, then print the nozzle check</translation>
    </message>
    <message>
        <source>现在执行</source>
        <translation>Do it now</translation>
    </message>
    <message>
        <source>暂不执行</source>
        <translation>Not now</translation>
    </message>
    <message>
        <source>完成维护：%s</source>
        <translation>Maintenance done: %s</translation>
    </message>
    <message>
        <source>维护记录</source>
        <translation>Maintenance log</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>事项</source>
        <translation>Entry</translation>
    </message>
    <message>
        <source>开始计数</source>
        <translation>counting from here</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>done</translation>
    </message>
    <message>
        <source>作业前打印喷头状态图</source>
        <translation>nozzle check before a job</translation>
    </message>
    <message>
        <source>作业前清洗</source>
        <translation>cleaning before a job</translation>
    </message>
    <message>
        <source>%.1f 天</source>
        <translation>%.1f d</translation>
    </message>
    <message>
        <source>%.1f 小时</source>
        <translation>%.1f h</translation>
    </message>
    <message>
        <source>%.1f m²</source>
        <translation>%.1f m²</translation>
    </message>
    <message>
        <source>完成人</source>
        <translation>Done by</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>未记录</source>
        <translation>not recorded</translation>
    </message>
    <message>
        <source>自 %s 起未计数</source>
        <translation>not counted since %s</translation>
    </message>
    <message>
        <source>墨量低</source>
        <translation>low</translation>
    </message>
    <message>
        <source>加入 (ml)：</source>
        <translation>Added (ml):</translation>
    </message>
    <message>
        <source>加至 (ml)：</source>
        <translation>Filled to (ml):</translation>
    </message>
    <message>
        <source>记录加墨</source>
        <translation>Record refill</translation>
    </message>
    <message>
        <source>无法记录加墨：</source>
        <translation>Cannot record the refill: </translation>
    </message>
    <message>
        <source>%s墨盒:%s
</source>
        <translation>%s tank:%s
</translation>
    </message>
    <message>
        <source>墨量低：%s</source>
        <translation>Ink low: %s</translation>
    </message>
    <message>
        <source>加墨后填写加入的量；加满到刻度时同时填写“加至”的余量，每次这样加满都会校准墨量估算。</source>
        <translation>After a refill give the ml added; when you fill to a mark, give that level too: each such fill calibrates the ink estimate.</translation>
    </message>
    <message>
        <source>能否打印完:%s
</source>
        <translation>Will finish:%s
</translation>
    </message>
    <message>
        <source>能</source>
        <translation>yes</translation>
    </message>
    <message>
        <source>%s（%d 次加满）</source>
        <translation>%s (%d fills)</translation>
    </message>
    <message>
        <source>正在打印的作业将缺墨：%s</source>
        <translation>The job printing will run short: %s</translation>
    </message>
    <message>
        <source>全部打印机</source>
        <translation>All printers</translation>
    </message>
    <message>
        <source>车间合计</source>
        <translation>Shop totals</translation>
    </message>
    <message>
        <source>打印机</source>
        <translation>Printers</translation>
    </message>
    <message>
        <source>无法连接</source>
        <translation>Unreachable</translation>
    </message>
    <message>
        <source>正在连接</source>
        <translation>Connecting</translation>
    </message>
    <message>
        <source>需要密钥</source>
        <translation>Needs a key</translation>
    </message>
    <message>
        <source>机器未连接</source>
        <translation>Machine not connected</translation>
    </message>
    <message>
        <source>就绪</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>操作员暂停</source>
        <translation>Paused by the operator</translation>
    </message>
    <message>
        <source>在机器面板上暂停</source>
        <translation>Paused at the machine&apos;s panel</translation>
    </message>
    <message>
        <source>缺墨报警暂停</source>
        <translation>Paused by the ink alarm</translation>
    </message>
    <message>
        <source>机器暂停</source>
        <translation>Paused by the machine</translation>
    </message>
    <message>
        <source>队列中作业：%d</source>
        <translation>Jobs in the queue: %d</translation>
    </message>
    <message>
        <source>最后响应于 %s</source>
        <translation>Last answer at %s</translation>
    </message>
    <message>
        <source>控制台拒绝了密钥</source>
        <translation>The console refused the key</translation>
    </message>
    <message>
        <source>密钥不会通过明文 HTTP 发送</source>
        <translation>The key is not sent over plain HTTP</translation>
    </message>
    <message>
        <source>运行记录 (CSV)</source>
        <translation>Runs (CSV)</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>尚未发现打印机</source>
        <translation>No printers found yet</translation>
    </message>
    <message>
        <source>打开控制台页面</source>
        <translation>Open its page</translation>
    </message>
    <message>
        <source>估算/实际</source>
        <translation>Estimate/real</translation>
    </message>
</context>
<context>
    <name>VertMotorTestDlg</name>
    <message>
        <source>计算齿轮比</source>
        <translation>Calculate gear ratio</translation>
    </message>
    <message>
        <source>步进电机测试</source>
        <translation>Feed motor test</translation>
    </message>
    <message>
        <source>移动的实际距离:</source>
        <translation>Distance actually moved:</translation>
    </message>
    <message>
        <source>请输入实际移动的距离：一个大于0的数字（单位mm）。</source>
        <translation>Please enter the distance actually moved: a number greater than 0 (mm).</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>步进齿轮比参数已经计算完毕，请关闭软件后重新打开</source>
        <translation>The feed gear ratio has been calculated; please close the software and open it again</translation>
    </message>
</context>
</TS>
