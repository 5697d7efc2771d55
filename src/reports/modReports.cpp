/*
 * Carries a report from its number to its output. PrintReports fills a context from the globals,
 * gets a definition and a layout, and sets the layout up. produce then routes the report by
 * gintReportOutput to the printer, a PDF, a text file or the preview. RunReport runs the query and
 * reports any failure; the export helpers pick a file name, refuse the program's own files and
 * write through ReportOutput. Windows and dialogs come through hooks; when one is missing, the
 * step is logged and returns false.
 */
#include "reports/modReports.h"

#include "common/AppError.h"
#include "common/AllocatorPolicy.h"
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/DateText.h"
#include "common/ModuleRegistry.h"
#include "common/Services.h"
#include "common/modUser.h"
#include "data/ProgramOwnFiles.h"
#include "data/ReadConnection.h"
#include "data/modDatabase.h"
#include "reports/ReportLayouts.h"
#include "reports/ReportOutput.h"
#include "reports/ReportPageView.h"
#include "reports/ReportText.h"
#include "reports/RequestorFilter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Read by produce: 3 prints, 4 writes a PDF, 5 writes text, and any other value previews.
int gintReportOutput = 0;
int gintReportNumber = 0;
// Index 0 and 1 give the context its start and end dates; index 2 receives the definition's
// periodBound.
QDateTime gdtmReportDates[3];

void modReports::reset()
{
    gintReportOutput = 0;
    gintReportNumber = 0;
    for (QDateTime& d : gdtmReportDates)
        d = QDateTime();
}
MARVOLAN_REGISTER_RESET(modReports::reset);

modReports::Hooks& modReports::hooks()
{
    // Built once, on first use; only definitionFor has a default, and every other hook stays empty
    // until a window installs it.
    static Hooks h = [] {
        Hooks d;
        d.definitionFor = [](int number, const ReportContext& context) {
            return ReportDefinitionFor(number, context);
        };
        return d;
    }();
    return h;
}

namespace {
std::function<QString()>& incidentNumberSource()
{
    static std::function<QString()> source;
    return source;
}
} // namespace

void modReports::SetIncidentNumberSource(std::function<QString()> source)
{
    incidentNumberSource() = std::move(source);
}

QString modReports::IncidentNumberText()
{
    const auto& source = incidentNumberSource();
    // Without an installed source the context gets a null string.
    return source ? source() : QString();
}

namespace {
QString& automaticPdfOverride()
{
    static QString path;
    return path;
}
} // namespace

QString modReports::automaticPdfPath()
{
    const QString& path = automaticPdfOverride();
    // An empty override means the default name: the program's folder and executable name plus
    // ".pdf".
    return path.isEmpty() ? gstrAppPath + gstrEXEName + ".pdf" : path;
}

void modReports::setAutomaticPdfPath(const QString& path)
{
    automaticPdfOverride() = path;
}

namespace {

// The working directory as it was, whatever folder a dialog visited.
class KeepCurrentDir
{
public:
    KeepCurrentDir() : m_dir(QDir::currentPath()) {}
    // Restores the folder on every exit path, early returns included.
    ~KeepCurrentDir() { QDir::setCurrent(m_dir); }

private:
    QString m_dir;
};

// A report file never replaces the program's own files; said and logged when the name is one of them.
bool refusedAsOwnFile(const QString& path, ReportProgress* progress)
{
    const QString what = ProgramOwnFiles::whatIs(path);
    // An empty answer means the path is not one of the program's files.
    if (what.isEmpty())
        return false;
    if (progress)
        progress->setAside();
    gstrMessage = "The report cannot be written to " + path + ": that is " + what +
                  ", which the program keeps for itself.\nChoose another file name.";
    WriteLog(gstrMessage);
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
    return true;
}

QString askForFile(const QString& filter, const QString& extension, ReportProgress* progress)
{
    if (progress)
        progress->setAside();
    const auto& ask = modReports::hooks().chooseOutputFile;
    // A missing dialog gives an empty path, which every caller treats as "not written".
    if (!ask) {
        WriteLog("Report export: no file dialog is available");
        return {};
    }
    OutputFileRequest request;
    request.title = "Select Output File Name";
    request.initialDir = gstrAppPath;
    request.filter = filter;
    request.fileName = gstrEXEName + extension;
    request.defaultExtension = extension;
    // The dialog lists the program's folder, database included: a name of the program's own files is
    // refused and the dialog offered again.
    for (;;) {
        const QString path = ask(request);
        // Progress was already set aside above, hence nullptr. An empty path (the dialog was
        // cancelled) ends the loop; a refused name reopens the dialog in the chosen folder with
        // the chosen name.
        if (path.isEmpty() || !refusedAsOwnFile(path, nullptr))
            return path;
        const QFileInfo chosen(path);
        request.initialDir = chosen.absolutePath();
        request.fileName = chosen.fileName();
    }
}

void sayNotWritten(const QString& path, const QString& why)
{
    gstrMessage = "The report could not be written to " + path + ".\n" + why;
    WriteLog(gstrMessage);
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
}

// What a run has done, for its progress window.
QString runText(int rows, int pages)
{
    // Both counts at zero means the query has not yet returned its first row.
    if (rows == 0 && pages == 0)
        return QStringLiteral("Running the report's query");
    return QString("%1 rows read, %2 pages made")
        .arg(ReportText::groupedNumber(rows), ReportText::groupedNumber(pages));
}

using Writer = bool (*)(const ReportDocument&, const QString&, QString*, const ReportOutput::PageProgress&);

ReportOutput::PageProgress pagesWritten(ReportProgress* progress)
{
    if (!progress)
        return {};
    // The lambda keeps the raw pointer, so progress must outlive the writing; the result of step
    // goes back to the writer.
    return [progress](int done, int total) {
        return progress->step(QString("Writing page %1 of %2").arg(done).arg(total), done, total);
    };
}

bool exportTo(ReportLayout& report, const QString& path, Writer write, ReportProgress* progress)
{
    if (refusedAsOwnFile(path, progress))
        return false;
    QString why;
    if (write(report.document(), path, &why, pagesWritten(progress)))
        return true;
    // A cancelled export is only logged; no message is shown.
    if (progress && progress->wasCancelled()) {
        WriteLog("Report export cancelled; " + path + " not written");
        return false;
    }
    if (progress)
        progress->setAside();
    sayNotWritten(path, why);
    return false;
}

} // namespace

bool RunReport(ReportLayout& report, ReportProgress* progress, ReportProgress* window)
{
    // produce passes no progress and a window: the callback it set stays in place, and the window
    // is used only to step aside for the failure message.
    if (!window)
        window = progress;
    // The callback is set only when progress is given and the report has not run yet; otherwise
    // the caller's callback stays.
    if (progress && !report.hasRun())
        report.progress = [progress](int rows, int pages) {
            return progress->step(runText(rows, pages), rows, 0);
        };
    const bool ran = report.run();
    // Cleared after the run, so no callback holding a captured pointer or reference outlives it.
    report.progress = nullptr;
    if (report.cancelled())
        WriteLog("Report " + report.name() + " cancelled");
    // A failure is shown and logged; a cancellation alone is only logged. ran is returned in both
    // cases.
    if (report.failed()) {
        // A part missing (a sub-report's query, pages that could not be spooled) is said as a failed main
        // query is: the report is not made.
        if (window)
            window->setAside();
        gstrMessage = "The report could not be made.\n\n" + report.failure();
        WriteLog("Report " + report.name() + " not made: " + report.failure());
        gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrAppTitle);
    }
    return ran;
}

bool CreatePDFFile(ReportLayout& report, int intAutoPDF, const QString& strFileName, ReportProgress* progress)
{
    if (intAutoPDF != 0)
        QFile::remove(modReports::automaticPdfPath()); // never left over from another run
    if (!RunReport(report, progress))
        return false;
    KeepCurrentDir keep;
    QString path;
    // The order is the automatic path, then the given name, then the file dialog.
    if (intAutoPDF != 0)
        path = modReports::automaticPdfPath();
    else if (!strFileName.isEmpty())
        path = strFileName;
    else
        path = askForFile("Adobe Acrobat Files (*.pdf)|*.PDF|All Files (*.*)|*.*", ".pdf", progress);
    if (path.isEmpty())
        return false;
    return exportTo(report, path, &ReportOutput::writePdf, progress);
}

bool CreateTextFile(ReportLayout& report, const QString& strFileName, ReportProgress* progress)
{
    if (!RunReport(report, progress))
        return false;
    KeepCurrentDir keep;
    const QString path = strFileName.isEmpty()
                             ? askForFile("Text Files (*.TXT)|*.TXT|All Files (*.*)|*.*", ".TXT", progress)
                             : strFileName;
    if (path.isEmpty())
        return false;
    return exportTo(report, path, &ReportOutput::writeText, progress);
}

namespace {

void setUp(ReportLayout& layout, const ReportDefinition& def, const QString& name, const QDate& today)
{
    layout.orientation = def.orientation;
    // Orientation 2 gets side margins of 480, any other 1080; the top is 720 and the bottom 360.
    const int side = def.orientation == 2 ? 480 : 1080;
    layout.margins = QMargins(side, 720, side, 360);
    ReportDataControl& data = layout.dataControl();
    data.connectionString = ReadConnection::readOnlyConnect(gstrDBConnect);
    data.sql = def.query.sql;
    data.values = def.query.values;
    // Only the connection string carries connection details; the other fields are emptied.
    data.userId = data.provider = data.dataSourceName = data.defaultDatabase = data.password = QString();
    layout.setCaption("lblPageHeader", def.pageTitle);
    // These captions may replace lblPageHeader, but the period, date and name labels set below win
    // over any caption of the same name.
    for (auto it = def.labelCaptions.cbegin(); it != def.labelCaptions.cend(); ++it)
        layout.setCaption(it.key(), it.value());
    // A layout without a Detail section is left as it is.
    if (ReportSection* detail = layout.section("Detail"))
        detail->visible = def.detailVisible;
    layout.setCaption("lblReportPeriod", def.periodText);
    layout.setCaption("lblReportDate", "Report Printed on " + DateText::toDisplay(today));
    layout.setCaption("lblReportHeader", name);
    layout.caption = name;
    layout.setCaption("lblReportName", "Report - " + name);
}

bool produce(std::shared_ptr<ReportLayout> layout, int number, const QString& name, int autoPdf)
{
    const auto& start = modReports::hooks().startProgress;
    // Owned here, so the progress window lasts until printing or export has finished.
    const std::unique_ptr<ReportProgress> progress = start ? start(name) : nullptr;
    switch (gintReportOutput) {
    case 3: {
        const auto& print = modReports::hooks().print;
        if (!print) {
            WriteLog("PrintReports: no printer is available");
            return false;
        }
        // No printer is said before the report is made, not after a run of minutes.
        if (const auto& ready = modReports::hooks().printerReady; ready && !ready(progress.get()))
            return false;
        if (!RunReport(*layout, progress.get()))
            return false;
        return print(layout->document(), progress.get());
    }
    case 4:
        // The automatic PDF applies only to reports 1 and 2; every other report asks for a file
        // name.
        return CreatePDFFile(*layout, number == 1 || number == 2 ? autoPdf : 0, QString(), progress.get());
    case 5:
        return CreateTextFile(*layout, QString(), progress.get());
    default: {
        const auto& preview = modReports::hooks().preview;
        if (!preview) {
            WriteLog("PrintReports: no preview window is available");
            return false;
        }
        // The viewer opens with the first page made and shows the run from there; closing it stops the run.
        auto view = std::make_shared<ReportPageView>(layout);
        bool shown = false;
        ReportProgress* const window = progress.get();
        // The callback holds shown, view and window by reference; that is sound because RunReport
        // runs here and clears the callback afterwards.
        layout->progress = [&](int rows, int pages) {
            // At the first page the progress window steps aside and the viewer opens, once; from
            // then on the view's step decides whether the run goes on.
            if (!shown && pages > 0) {
                if (window)
                    window->setAside();
                shown = true;
                preview(view, name);
            }
            if (shown)
                return view->step(rows, pages);
            // Without a window the run always goes on.
            return !window || window->step(runText(rows, pages), rows, 0);
        };
        const bool made = RunReport(*layout, nullptr, window);
        // The view is told how the run ended, whether or not it succeeded.
        view->runOver(made);
        if (!made)
            return false;
        // A run that ended without reporting a page opens the viewer only now, after success.
        if (!shown) {
            if (window)
                window->setAside();
            preview(view, name);
        }
        // Without this hook the call returns while the viewer is still open.
        if (const auto& wait = modReports::hooks().waitForPreview)
            wait(view);
        return true;
    }
    }
}

} // namespace

bool PrintReports(int reportNumber, const QString& reportName, int autoPdf)
{
    try {
        const auto& h = modReports::hooks();
        if (h.repaintActiveWindow)
            h.repaintActiveWindow();
        const QDate today = clockService().now().date();
        // Set even when the number is refused below.
        gintReportNumber = reportNumber;
        if (reportNumber < 1 || reportNumber > 21 || reportNumber == 3 || reportNumber == 4)
            return false;
        // Done before the definition is built, so an earlier PDF is gone even when the report
        // turns out to be unavailable.
        if (gintReportOutput == 4 && autoPdf != 0 && (reportNumber == 1 || reportNumber == 2))
            QFile::remove(modReports::automaticPdfPath());
        ReportContext context;
        context.reportName = reportName;
        context.startDate = gdtmReportDates[0].date();
        context.endDate = gdtmReportDates[1].date();
        context.today = today;
        context.userType = gintUserType;
        context.userId = glngUserID;
        context.projectId = glngProjectID;
        context.ticketNoText = modReports::IncidentNumberText();
        context.openFilter = gstrOpenFilter;
        context.closedFilter = gstrClosedFilter;
        // Without a database connection the context assumes SQLite.
        context.engine = gcnDatabase ? gcnDatabase->engine() : DbEngine::SQLite;
        std::optional<ReportDefinition> def =
            h.definitionFor ? h.definitionFor(reportNumber, context) : std::nullopt;
        std::shared_ptr<ReportLayout> layout = def ? makeReportLayout(def->layout) : nullptr;
        if (!layout) {
            WriteLog(QString("PrintReports: report %1 is not available yet (%2)")
                         .arg(reportNumber)
                         .arg(reportName));
            return false;
        }
        // The first definition only proved that the report exists and chose its layout; after the
        // dialog it is built again with the requester filter now in the context.
        if (reportNumber == 21) {
            // The requester choice comes first; a dialog closed otherwise keeps the previous choice.
            SelectRequestors(context);
            def = h.definitionFor(reportNumber, context);
        }
        // An invalid bound leaves the previous gdtmReportDates[2] as it was.
        if (def->periodBound.isValid())
            gdtmReportDates[2] = def->periodBound;
        setUp(*layout, *def, reportName, today);
        const bool produced = produce(layout, reportNumber, reportName, autoPdf);
        // The run's pages and rows are let go with the layout (a viewer still open keeps its own hold and
        // gives them back when it closes); what they and the output took then goes back to the system.
        layout.reset();
        def.reset();
        giveBackFreeMemory();
        if (produced)
            WriteLog(QString("PrintReports: %1 %2 produced (output %3)")
                         .arg(reportNumber)
                         .arg(reportName)
                         .arg(gintReportOutput));
        return produced;
    } catch (const AppError& e) {
        ReportUnexpectedError("PrintReports", e);
    }
}
