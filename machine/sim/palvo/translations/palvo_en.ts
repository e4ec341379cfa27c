<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>CPalvoPage</name>
    <message>
        <source>第2排喷头垂直偏移:</source>
        <translation>Row 2 vertical offset:</translation>
    </message>
    <message>
        <source> 喷孔</source>
        <translation> nozzles</translation>
    </message>
    <message>
        <source>第3排喷头垂直偏移:</source>
        <translation>Row 3 vertical offset:</translation>
    </message>
    <message>
        <source>第4排喷头垂直偏移:</source>
        <translation>Row 4 vertical offset:</translation>
    </message>
    <message>
        <source>第2喷头横向偏移:</source>
        <translation>Head 2 horizontal offset:</translation>
    </message>
    <message>
        <source> 点</source>
        <translation> dots</translation>
    </message>
    <message>
        <source>第3喷头横向偏移:</source>
        <translation>Head 3 horizontal offset:</translation>
    </message>
    <message>
        <source>第4喷头横向偏移:</source>
        <translation>Head 4 horizontal offset:</translation>
    </message>
    <message>
        <source>低速:</source>
        <translation>Slow:</translation>
    </message>
    <message>
        <source>中速:</source>
        <translation>Medium:</translation>
    </message>
    <message>
        <source>高速:</source>
        <translation>Fast:</translation>
    </message>
    <message>
        <source>2遍步进补偿:</source>
        <translation>2-pass feed correction:</translation>
    </message>
    <message>
        <source> 脉冲</source>
        <translation> pulses</translation>
    </message>
    <message>
        <source>4遍步进补偿:</source>
        <translation>4-pass feed correction:</translation>
    </message>
    <message>
        <source>6遍步进补偿:</source>
        <translation>6-pass feed correction:</translation>
    </message>
    <message>
        <source>8遍步进补偿:</source>
        <translation>8-pass feed correction:</translation>
    </message>
    <message>
        <source>垂直校准</source>
        <translation>Vertical</translation>
    </message>
    <message>
        <source>打印喷头状态图或垂直校准图后，输入各排喷头的垂直偏移。</source>
        <translation>After printing the nozzle state or vertical pattern, enter the vertical offset of each row of heads.</translation>
    </message>
    <message>
        <source>同色校准</source>
        <translation>Same colour</translation>
    </message>
    <message>
        <source>打印同色校准图后，输入同色各喷头相对第1喷头的偏移。</source>
        <translation>After printing the same-colour pattern, enter each head&apos;s offset from head 1 of its colour.</translation>
    </message>
    <message>
        <source>各色校准</source>
        <translation>Colours</translation>
    </message>
    <message>
        <source>打印各色校准图后，输入各颜色相对 K 的偏移。</source>
        <translation>After printing the colour-to-colour pattern, enter each colour&apos;s offset from K.</translation>
    </message>
    <message>
        <source>双向校准</source>
        <translation>Bidirectional</translation>
    </message>
    <message>
        <source>打印双向校准图后，输入各速度下往返打印的偏移。</source>
        <translation>After printing the bidirectional pattern, enter the offset between the two print directions at each speed.</translation>
    </message>
    <message>
        <source>步进校准</source>
        <translation>Feed step</translation>
    </message>
    <message>
        <source>打印步进校准图后，输入各打印遍数的步进补偿。</source>
        <translation>After printing the feed-step pattern, enter the feed correction for each number of passes.</translation>
    </message>
</context>
</TS>
