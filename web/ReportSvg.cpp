/*
 * Turns a report into a stacked bar chart and the chart into SVG text. ReportPlot makes one label
 * per period and one value per period in each series; PlotSvg then lays the plot out from the
 * outside in. Legend rows fix the top edge, the tallest stack fixes the scale, the widest scale
 * text fixes the left edge, and the width left over is split into one band per label. Names and
 * labels pass through Xml and computed coordinates through Px on their way into the markup.
 * Nothing is kept between calls.
 */
#include "ReportSvg.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFontPx = 12;
constexpr double kRightMargin = 10;
constexpr double kLegendRowPx = 18;

// Quotes are escaped too because the result also goes into attribute values, such as a series'
// fill, where a bare quote would end the attribute.
QString Xml(const QString& str) {
    QString s;
    s.reserve(str.size());
    for (const QChar c : str) {
        switch (c.unicode()) {
        case '&':
            s += "&amp;";
            break;
        case '<':
            s += "&lt;";
            break;
        case '>':
            s += "&gt;";
            break;
        case '"':
            s += "&quot;";
            break;
        case '\'':
            s += "&apos;";
            break;
        default:
            // Characters XML 1.0 does not allow are left out.
            if (c.unicode() >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                s += c;
        }
    }
    return s;
}

// The 'f' format never gives an exponent, and QString::number writes a decimal point in any
// locale, which SVG needs.
QString Px(double d) {
    return QString::number(std::round(d * 10) / 10, 'f', 1);
}

// Near enough to place labels so that they do not touch: digits and Latin letters about 0.6 em,
// Chinese a whole em.
double TextWidth(const QString& str) {
    // Counted per UTF-16 unit, so a character stored as a surrogate pair takes two ems. Five
    // digits or Latin letters come to 5 * 7.44 = 37.2 px.
    double d = 0;
    for (const QChar c : str)
        d += c.unicode() < 0x2E80 ? 0.62 * kFontPx : kFontPx;
    return d;
}

// 1, 2, 2.5 or 5 times a power of ten, so that about nTicks steps reach dMax.
double NiceStep(double dMax, int nTicks, bool bCounts) {
    // dMax must be above zero for the logarithm; PlotSvg passes 1 when there is nothing to show.
    // With dMax 12 and 5 ticks, dRaw is 2.4 and dPower 1, so the factors 1 and 2 are too small and
    // 2.5 is taken.
    const double dRaw = dMax / nTicks;
    const double dPower = std::pow(10.0, std::floor(std::log10(dRaw)));
    for (double dFactor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        const double dStep = dFactor * dPower;
        // Counts skip fractional steps: in the case above 2.5 is passed over and the step becomes
        // 5.
        if (bCounts && dStep != std::floor(dStep))
            continue;
        // The tolerance keeps a step that equals dRaw but for floating-point rounding from being
        // passed over for the next larger one.
        if (dStep >= dRaw * (1 - 1e-9))
            return bCounts ? std::max(1.0, dStep) : dStep;
    }
    return 10 * dPower;
}

// The fewest decimals that write the step exactly, at most six: 20 needs none, 2.5 one, 0.25 two.
// The whole scale uses this number, so its texts line up.
int DecimalsOf(double dStep) {
    int n = 0;
    while (n < 6 && std::abs(dStep * std::pow(10.0, n) - std::round(dStep * std::pow(10.0, n))) > 1e-6)
        ++n;
    return n;
}

QString InkColor(const std::string& strInk, std::size_t nIndex) {
    static const struct {
        const char* pszInk;
        const char* pszColor;
    } kKnown[] = {{"K", "#222222"},  {"C", "#00a3e0"},  {"M", "#e4007c"}, {"Y", "#f2c200"}, {"LC", "#7fd1f0"},
                  {"LM", "#f49ac8"}, {"LK", "#8a8f94"}, {"W", "#c9ced3"}, {"V", "#b89b5e"}, {"OR", "#f08a24"},
                  {"O", "#f08a24"},  {"G", "#2e9e4f"},  {"R", "#d0312d"}, {"B", "#3a4fc4"}};
    QString strUpper = QString::fromStdString(strInk).toUpper();
    for (const auto& known : kKnown)
        if (strUpper == QLatin1String(known.pszInk))
            return known.pszColor;
    static const char* const kOthers[] = {"#6c5ce7", "#00b894", "#e17055", "#0984e3", "#fdcb6e", "#636e72"};
    // An ink not in the table is coloured by its place in the report, known inks counted: index 7
    // gives 7 % 6 = 1, the second colour. The same ink can thus change colour when the report's
    // list changes.
    return kOthers[nIndex % std::size(kOthers)];
}

QString ShortLabel(const SReportPeriod& period, EReportPeriod ePeriod) {
    switch (ePeriod) {
    case EReportPeriod::Day:
        return period.from.toString("MM-dd");
    case EReportPeriod::Week:
        return period.strName.mid(5); // "W14"
    case EReportPeriod::Month:
        return period.strName;
    }
    return period.strName;
}

} // namespace

QByteArray PlotSvg(const SPlot& plot, int nWidth) {
    const double dWidth = std::clamp(nWidth, kMinPlotWidth, kMaxPlotWidth);
    const double dHeight = dWidth < 480 ? 220 : 260;
    const std::size_t nBars = plot.labels.size();

    // The legend's rows, wrapped to the width.
    struct SItem {
        double dX;
        int nRow;
    };
    // Either empty or one item per series in the same order; the drawing loop below relies on this
    // to use one index for both.
    std::vector<SItem> legend;
    int nLegendRows = 0;
    if (std::any_of(plot.series.begin(), plot.series.end(),
                    [](const SPlotSeries& series) { return !series.strName.isEmpty(); })) {
        double dX = 4;
        nLegendRows = 1;
        for (const SPlotSeries& series : plot.series) {
            const double dItem = 14 + TextWidth(series.strName) + 14;
            // An item that is first in its row stays there even when it is too wide, so no row is
            // left empty. An item is a 14 px swatch column, the name and a 14 px gap.
            if (dX > 4 && dX + dItem > dWidth - kRightMargin) {
                dX = 4;
                ++nLegendRows;
            }
            legend.push_back({dX, nLegendRows - 1});
            dX += dItem;
        }
    }
    const double dTop = 10 + nLegendRows * kLegendRowPx;
    const double dBottom = dHeight - 24;
    const double dPlotHeight = dBottom - dTop;

    // The scale: the tallest stack, rounded up to a whole step.
    double dMax = 0;
    for (std::size_t i = 0; i < nBars; ++i) {
        // A missing or negative value counts as zero, here and again where the bars are drawn. The
        // two must agree, or a stack could rise above the scale.
        double dStack = 0;
        for (const SPlotSeries& series : plot.series)
            dStack += i < series.values.size() ? std::max(0.0, series.values[i]) : 0.0;
        dMax = std::max(dMax, dStack);
    }
    // About one tick per 45 px: at width 800 with one legend row the plot is 236 - 28 = 208 px
    // high, which gives 4.
    const int nTickCount = std::max(2, int(dPlotHeight / 45));
    const double dStep = NiceStep(dMax > 0 ? dMax : 1, nTickCount, plot.bCounts);
    // A tallest stack of 12 with a step of 5 gives 3 steps and a top of 15. The small subtraction
    // keeps rounding from adding an empty step when the stack is an exact multiple.
    const int nSteps = std::max(1, int(std::ceil((dMax > 0 ? dMax : 1) / dStep - 1e-9)));
    const double dScaleTop = nSteps * dStep;
    const int nDecimals = DecimalsOf(dStep);
    std::vector<QString> ticks;
    double dTickWidth = 0;
    for (int i = 0; i <= nSteps; ++i) {
        // Multiplied afresh for each tick rather than summed, so rounding errors do not build up
        // towards the top.
        QString strTick = QString::number(i * dStep, 'f', nDecimals);
        if (i == nSteps && !plot.strUnit.isEmpty())
            strTick += ' ' + plot.strUnit;
        dTickWidth = std::max(dTickWidth, TextWidth(strTick));
        ticks.push_back(strTick);
    }
    // Known only after all scale texts are measured, and everything horizontal in the plot depends
    // on it.
    const double dLeft = std::max(28.0, dTickWidth + 10);
    const double dPlotWidth = dWidth - dLeft - kRightMargin;
    // SVG's y grows downwards: 0 lands on dBottom and dScaleTop on dTop. dScaleTop is never zero,
    // since an empty plot is scaled as if its maximum were 1.
    const auto Y = [&](double dValue) { return dBottom - dValue / dScaleTop * dPlotHeight; };

    QString s;
    s += QString(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 %1 %2" width="%1" height="%2" )"
                 R"(role="img" font-family="system-ui, 'Noto Sans CJK SC', sans-serif" font-size="%3">)")
             .arg(Px(dWidth), Px(dHeight), QString::number(kFontPx));
    s += "<title>" + Xml(plot.strTitle) + "</title>";
    for (std::size_t i = 0; i < legend.size(); ++i) {
        const double dY = 6 + legend[i].nRow * kLegendRowPx;
        s += QString(R"(<rect x="%1" y="%2" width="10" height="10" fill="%3"/>)")
                 .arg(Px(legend[i].dX), Px(dY + 2), Xml(plot.series[i].strColor));
        // All values go in through one arg call, which replaces the markers in a single pass; with
        // chained calls a name containing "%1" would itself be filled in.
        s += QString(R"(<text x="%1" y="%2" fill="#1f2933">%3</text>)")
                 .arg(Px(legend[i].dX + 14), Px(dY + 11), Xml(plot.series[i].strName));
    }
    s += R"(<g fill="#66707a" text-anchor="end">)";
    for (int i = 0; i <= nSteps; ++i) {
        const double dY = Y(i * dStep);
        s += QString(R"(<line x1="%1" x2="%2" y1="%3" y2="%3" stroke="%4"/>)")
                 .arg(Px(dLeft), Px(dWidth - kRightMargin), Px(dY), i == 0 ? "#9aa1a8" : "#e5e7eb");
        s += QString(R"(<text x="%1" y="%2">%3</text>)")
                 .arg(Px(dLeft - 4), Px(dY + 4), Xml(ticks[std::size_t(i)]));
    }
    s += "</g>";

    // Bars stacked from the bottom, in the order of the series.
    const double dBand = nBars ? dPlotWidth / double(nBars) : dPlotWidth;
    // Bands narrower than 3 px are filled whole, as gaps would vanish or flicker at that size. A
    // 30 px band gets a 21.6 px bar with 4.2 px on either side.
    const double dBar = dBand < 3 ? dBand : dBand * 0.72;
    for (std::size_t nSeries = 0; nSeries < plot.series.size(); ++nSeries) {
        const SPlotSeries& series = plot.series[nSeries];
        s += QString(R"(<g fill="%1">)").arg(Xml(series.strColor));
        for (std::size_t i = 0; i < nBars && i < series.values.size(); ++i) {
            const double dValue = std::max(0.0, series.values[i]);
            if (dValue <= 0)
                continue;
            double dBelow = 0;
            // The height already taken by earlier series at this bar. With 5 below, a value of 2,
            // a scale to 10 and a plot 208 px high ending at 236, the bar runs from 90.4 to 132.
            for (std::size_t n = 0; n < nSeries; ++n)
                dBelow += i < plot.series[n].values.size() ? std::max(0.0, plot.series[n].values[i]) : 0.0;
            const double dX = dLeft + double(i) * dBand + (dBand - dBar) / 2;
            s += QString(R"(<rect x="%1" y="%2" width="%3" height="%4"/>)")
                     .arg(Px(dX), Px(Y(dBelow + dValue)), Px(dBar), Px(Y(dBelow) - Y(dBelow + dValue)));
        }
        s += "</g>";
    }

    // Labels under the bars, as many as fit without touching; the first always.
    double dLabelWidth = 0;
    for (const QString& strLabel : plot.labels)
        dLabelWidth = std::max(dLabelWidth, TextWidth(strLabel));
    // Labels 37.2 px wide plus an 8 px gap over 25 px bands give 1.8, rounded up, so every second
    // label is drawn.
    const std::size_t nEvery = std::max<std::size_t>(1, std::size_t(std::ceil((dLabelWidth + 8) / dBand)));
    s += R"(<g fill="#66707a" text-anchor="middle">)";
    for (std::size_t i = 0; i < nBars; i += nEvery) {
        const double dHalf = TextWidth(plot.labels[i]) / 2;
        // Centred under its bar but pushed inwards at the edges, so that a wide first or last
        // label is not cut off by the viewBox.
        const double dX = std::clamp(dLeft + (double(i) + 0.5) * dBand, dHalf, dWidth - dHalf);
        s += QString(R"(<text x="%1" y="%2">%3</text>)").arg(Px(dX), Px(dHeight - 8), Xml(plot.labels[i]));
    }
    s += "</g></svg>\n";
    return s.toUtf8();
}

std::optional<EReportPlot> ParseReportPlot(const QString& str) {
    if (str == "area")
        return EReportPlot::Area;
    if (str == "ink")
        return EReportPlot::Ink;
    if (str == "results")
        return EReportPlot::Results;
    return std::nullopt;
}

SPlot ReportPlot(const SReport& report, EReportPlot ePlot, const QString& strTitle,
                 const std::array<QString, kReportResults.size()>& resultNames) {
    SPlot plot;
    plot.strTitle = strTitle;
    for (const SReportPeriod& period : report.periods)
        plot.labels.push_back(ShortLabel(period, report.query.ePeriod));
    // Gives one value per period in the order of plot.labels, which is what ties a bar to its
    // label.
    const auto Values = [&](auto fnValue) {
        std::vector<double> values;
        for (const SReportPeriod& period : report.periods)
            values.push_back(fnValue(period.figures));
        return values;
    };
    switch (ePlot) {
    case EReportPlot::Area:
        plot.strUnit = QString::fromUtf8("m²");
        // The series has no name, so PlotSvg draws no legend and the plot gets that height.
        plot.series.push_back({{}, "#2f80ed", Values([](const SReportFigures& f) { return f.dAreaM2; })});
        break;
    case EReportPlot::Ink:
        plot.strUnit = "ml";
        // The index into report.inks also picks the ink's figure in each period, so both must keep
        // the same order.
        for (std::size_t nInk = 0; nInk < report.inks.size(); ++nInk)
            plot.series.push_back({QString::fromStdString(report.inks[nInk]),
                                   InkColor(report.inks[nInk], nInk),
                                   Values([&](const SReportFigures& f) { return f.inkMl[nInk]; })});
        break;
    case EReportPlot::Results: {
        // Indexed alongside kReportResults: a result added there needs a colour here as well.
        static const char* const kColors[] = {"#1f9d55", "#d97706", "#c0392b", "#e67e73", "#7f8c8d"};
        plot.bCounts = true;
        for (std::size_t n = 0; n < kReportResults.size(); ++n)
            plot.series.push_back({resultNames[n], kColors[n],
                                   Values([&](const SReportFigures& f) { return double(f.results[n]); })});
        break;
    }
    }
    return plot;
}
