#pragma once

#include "reports/ReportLayout.h"

#include <QString>
#include <functional>
#include <memory>

// The layouts by name; each run makes a new instance. The built-in layouts are listed in
// ReportLayouts.cpp (a static library drops files that only register themselves).
using ReportLayoutFactory = std::function<std::unique_ptr<ReportLayout>()>;
void registerReportLayout(const QString& name, ReportLayoutFactory factory);
// nullptr for a name no layout has registered (a layout not built yet).
std::unique_ptr<ReportLayout> makeReportLayout(const QString& name);

// The frame every layout with code shares: the report header with the logo and the title captions,
// the page footer with the report name, "Page n of m" and the printing date, the empty report footer,
// and their three events (report start: "Nothing to report" or the logo; page footer: the page number).
// width is the layout's print width (the list layouts' 9,990 rule, the incident layouts' 14,760).
struct SharedFrameWidths
{
    int labels = 9900;      // lblReportHeader, lblReportPeriod, lblPageHeader
    int rule = 9990;        // Line5 and Line3's right end
    int reportName = 3150;  // lblReportName
    int pageNumber = 4140;  // lblPageNumber's left
    int pageCount = 5400;   // txtPageCount's left
    int reportDate = 7740;  // lblReportDate's left
    int footerHeight = 540; // PageFooter
};
// Adds ReportHeader (before any other band) and returns; call addSharedFooter after the layout's own bands.
void addSharedHeader(ReportLayout& layout, const SharedFrameWidths& widths = {});
void addSharedFooter(ReportLayout& layout, const SharedFrameWidths& widths = {});
// The incident layouts' measures.
SharedFrameWidths incidentFrameWidths(int reportNameWidth = 6300);

// The frame's events, for layouts that add to them.
// Report start: true when the report goes on; false after "Nothing to report" and the unload.
bool sharedReportStart(ReportLayout& layout);
void sharedPageFooterFormat(ReportLayout& layout);
