/*
 * Keeps a table from lower-cased layout names to factories and builds the header and footer bands
 * that every layout shares. The table is filled on first use from the list and incident layouts,
 * and registerReportLayout can add to it or replace entries later. makeReportLayout calls the
 * matching factory, so each run gets a new layout. addSharedHeader and addSharedFooter place the
 * frame's controls at the widths given and hook sharedReportStart and sharedPageFooterFormat as
 * the layout's events. Those events find the controls by name, so the names used in both places
 * must stay the same.
 */
#include "reports/ReportLayouts.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "framework/modPictures.h"
#include "reports/IncidentLayouts.h"
#include "reports/ListLayouts.h"
#include "reports/ReportText.h"

#include <QMap>

#include <cmath>

namespace {

// The static table is built once, on the first call. Incident layouts are inserted after list
// layouts, so an incident layout replaces a list layout whose lower-cased name is the same.
QMap<QString, ReportLayoutFactory>& factories()
{
    static QMap<QString, ReportLayoutFactory> all = [] {
        QMap<QString, ReportLayoutFactory> builtIn;
        for (const auto& [name, factory] : listLayouts())
            builtIn.insert(name.toLower(), factory);
        for (const auto& [name, factory] : incidentLayouts())
            builtIn.insert(name.toLower(), factory);
        return builtIn;
    }();
    return all;
}

} // namespace

void registerReportLayout(const QString& name, ReportLayoutFactory factory)
{
    // Lower-casing here and in makeReportLayout makes names match without regard to case;
    // registering a name a second time replaces the first factory.
    factories().insert(name.toLower(), std::move(factory));
}

std::unique_ptr<ReportLayout> makeReportLayout(const QString& name)
{
    const auto it = factories().constFind(name.toLower());
    // An unknown name gives nullptr without calling any factory; a known one runs its factory on
    // every call, so no two callers share a layout.
    return it == factories().constEnd() ? nullptr : (*it)();
}

// Starts from SharedFrameWidths' defaults and sets every width except footerHeight, which stays at
// 540.
SharedFrameWidths incidentFrameWidths(int reportNameWidth)
{
    SharedFrameWidths w;
    w.labels = 14580;
    w.rule = 14760;
    w.reportName = reportNameWidth;
    w.pageNumber = 6480;
    w.pageCount = 7740;
    w.reportDate = 12420;
    return w;
}

void addSharedHeader(ReportLayout& layout, const SharedFrameWidths& w)
{
    auto& header = layout.addSection(SectionKind::ReportHeader, "ReportHeader", 2250);
    header.addImage("imgCompanyLogo", {0, 0, 3960, 1350});
    header.addLabel("lblReportHeader", {90, 900, w.labels, 540})
        .setFont({"Arial", 14.5, true})
        .setAlign(ReportAlign::Center);
    header.addLabel("lblReportPeriod", {90, 1350, w.labels, 270})
        .setFont({"Arial", 9})
        .setAlign(ReportAlign::Center);
    header.addLine("Line5", QLine(0, 1710, w.rule, 1710));
    header.addLabel("lblPageHeader", {90, 1890, w.labels, 270}).setFont({"Arial", 9});
    // The closure holds the layout by reference, so it is valid only while that layout object
    // lives.
    layout.reportStart = [&layout] { sharedReportStart(layout); };
}

void addSharedFooter(ReportLayout& layout, const SharedFrameWidths& w)
{
    auto& footer = layout.addSection(SectionKind::PageFooter, "PageFooter", w.footerHeight);
    const ReportFont small{"Arial", 8};
    footer.addLine("Line3", QLine(90, 180, w.rule, 180));
    footer.addLabel("lblReportName", {90, 270, w.reportName, 270}).setFont(small);
    footer.addLabel("lblPageNumber", {w.pageNumber, 270, 1260, 270})
        .setFont(small)
        .setAlign(ReportAlign::Right);
    auto& count =
        footer.addField("txtPageCount", {w.pageCount, 270, 1080, 270}).setFont(small).setFormat("#,##0");
    // This field supplies the count after the "Page n of " text that sharedPageFooterFormat writes
    // into lblPageNumber.
    count.summary = Summary::PageCount;
    footer.addLabel("lblReportDate", {w.reportDate, 270, 2250, 270})
        .setFont(small)
        .setAlign(ReportAlign::Right);
    layout.onFormat("PageFooter", [&layout] { sharedPageFooterFormat(layout); });
    layout.addSection(SectionKind::ReportFooter, "ReportFooter", 600);
}

bool sharedReportStart(ReportLayout& layout)
{
    // The failed query is checked before eof, so a failure is never reported as "Nothing to
    // report".
    if (layout.dataControl().failed()) {
        // A failed query is not an empty result: say what failed, as the log has it.
        gstrMessage = "The report could not be made.\n\n" + layout.dataControl().failure();
        WriteLog("Report " + layout.name() + " not made: " + layout.dataControl().failure());
        gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrAppTitle);
        layout.unload();
        return false;
    }
    if (layout.eof()) {
        gstrMessage = "Nothing to report";
        gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrAppTitle);
        layout.unload();
        return false;
    }
    // The logo is loaded only when the layout has a control of that name, as addSharedHeader gives
    // it.
    if (ReportControl* logo = layout.control("imgCompanyLogo")) {
        try {
            LoadCompanyLogo(logo->image, 0);
        } catch (const std::exception& e) {
            // The report runs on without its logo.
            WriteLog(QString("Company logo not loaded: ") + e.what());
        }
    }
    return true;
}

void sharedPageFooterFormat(ReportLayout& layout)
{
    const QString pageText = "Page " + ReportText::groupedNumber(layout.pageNumber()) + " of ";
    layout.setCaption("lblPageNumber", pageText);
    // The report's name runs up to the page number's text, so that a long name prints whole.
    ReportControl* name = layout.control("lblReportName");
    const ReportControl* number = layout.control("lblPageNumber");
    if (name && number) {
        // The label is right-aligned, so its text starts at the right edge minus the text's width,
        // rounded up. With the default widths the right edge is 4140 + 1260 = 5400. A text 900
        // wide starts at 4500, and the name at left 90 gets a width of 4500 - 90 - 90 = 4320. The
        // max keeps that width at 1 or more when the text reaches the name.
        const int textLeft = number->rect.left() + number->rect.width() -
                             int(std::ceil(ReportText::width(number->font, pageText)));
        name->rect.setWidth(std::max(1, textLeft - 90 - name->rect.left()));
    }
}
