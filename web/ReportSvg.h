#pragma once
// The report's plots, drawn here as SVG so that the page needs nothing from outside the console:
// bars per period, stacked by series, under a scale from 0 to a round number at or above the
// tallest bar. A plot is laid out for the width it is shown at (its viewBox is that many CSS
// pixels), so its text stays readable on a phone and labels are left out where they would touch.
#include <QByteArray>
#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "Report.h"

struct SPlotSeries {
    QString strName; // in the legend; a plot of one series has none
    QString strColor;
    std::vector<double> values; // one per bar
};

struct SPlot {
    QString strTitle;
    QString strUnit;             // beside the scale's top: "m²", "ml"
    bool bCounts = false;        // whole numbers on the scale
    std::vector<QString> labels; // under the bars
    std::vector<SPlotSeries> series;
};

inline constexpr int kMinPlotWidth = 240, kMaxPlotWidth = 2400, kDefaultPlotWidth = 800;

// nWidth is clamped to kMinPlotWidth..kMaxPlotWidth.
QByteArray PlotSvg(const SPlot& plot, int nWidth);

enum class EReportPlot { Area, Ink, Results };

// "area", "ink", "results"; none for anything else.
std::optional<EReportPlot> ParseReportPlot(const QString& str);
// The report's area, ink by ink, or results per period. resultNames are the results as the page
// names them, in kReportResults's order.
SPlot ReportPlot(const SReport& report, EReportPlot ePlot, const QString& strTitle,
                 const std::array<QString, kReportResults.size()>& resultNames);
