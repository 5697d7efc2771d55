#pragma once

#include "reports/ReportDefinitions.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class ReportLayout;
class ReportDocument;
class ReportPageView;

// Entries into the reports, and the report state every window reads.

// Output of the next report: 2 preview (0 before any choice previews too), 3 print, 4 PDF file, 5 text file.
extern int gintReportOutput;
// The last report number asked for.
extern int gintReportNumber;
// 0 start date, 1 end date, 2 the exclusive upper bound of the period last written into a query.
extern QDateTime gdtmReportDates[3];

// What the export's file dialog is asked.
struct OutputFileRequest
{
    QString title;
    QString initialDir;
    QString filter; // "Text Files (*.TXT)|*.TXT|All Files (*.*)|*.*"
    QString fileName;
    QString defaultExtension;
};

// The progress of a long report run, shown to the user with a way to cancel it.
class ReportProgress
{
public:
    virtual ~ReportProgress() = default;
    // What is done so far (total 0 when not known yet); false once the user cancelled.
    virtual bool step(const QString& text, int done, int total) = 0;
    virtual bool wasCancelled() const = 0;
    // Whether Cancel is offered (the default); a step then never reports a cancel.
    virtual void setCancellable(bool) {}
    // Out of the way while the user is asked something (a file name, a message, the preview): the
    // next step shows it again once that stage takes more than a moment.
    virtual void setAside() {}
};

namespace modReports {
void reset();

// What the reports need from the windows and from higher areas; the program installs them at start.
struct Hooks
{
    // Draws the active window before the report work starts.
    std::function<void()> repaintActiveWindow;
    // Shows the viewer of a layout, maximised and titled, as soon as its first page is made (the run may
    // still go on, reporting through the view); modal while a modal window is open. It never waits.
    std::function<void(std::shared_ptr<ReportPageView> view, const QString& title)> preview;
    // Once the run is over: returns when a modal viewer is closed, at once otherwise.
    std::function<void(const std::shared_ptr<ReportPageView>& view)> waitForPreview;
    // Prints the pages on the program's printer without a dialog, showing the pages handed over; false
    // (having said why) when there is none.
    std::function<bool(const ReportDocument& pages, ReportProgress* progress)> print;
    // Whether the program's printer can print, asked before the report is made; false (having said why)
    // when there is none. None: printing is not checked before.
    std::function<bool(ReportProgress* progress)> printerReady;
    // Starts showing the progress of a run; it shows only once the run takes more than a moment, and
    // goes when the object is destroyed. None: runs show no progress.
    std::function<std::unique_ptr<ReportProgress>(const QString& title)> startProgress;
    // The export's file dialog; the chosen name, or empty when the user cancelled.
    std::function<QString(const OutputFileRequest& request)> chooseOutputFile;
    // The definition of a report number (ReportDefinitionFor unless replaced).
    std::function<std::optional<ReportDefinition>(int number, const ReportContext& context)> definitionFor;
};
Hooks& hooks();

// The incident window's number box while that window is loaded (report 1 prints its incident); the
// window installs its source when it loads and clears it when it unloads.
void SetIncidentNumberSource(std::function<QString()> source);
// Empty when no incident window is loaded.
QString IncidentNumberText();

// <program directory>/<exe>.pdf, or the file set below.
QString automaticPdfPath();
// Where the automatic PDF goes instead (the incident mail writes it straight into the user's private
// folder); empty: the program directory again.
void setAutomaticPdfPath(const QString& path);
} // namespace modReports

// Shows the report selection for a window; false: nothing was shown.
bool ShowReportMenu(const QString& formName);
// Unloads the report selection window when it is loaded.
void UnloadReportMenu();
// Produces one report in the current output mode; true when a report was produced.
bool PrintReports(int reportNumber, const QString& reportName, int autoPdf);

// Run the report and write it to a file: the automatic PDF when intAutoPDF is not 0, else strFileName, else
// the name chosen in the file dialog. True when a file was written; a cancelled dialog writes nothing
// and says nothing; a file that cannot be written is said in a message and leaves nothing behind.
// With progress, the run and the writing show it, and a cancel leaves no file (a file of the chosen name
// keeps what it held).
bool CreatePDFFile(ReportLayout& report, int intAutoPDF, const QString& strFileName,
                   ReportProgress* progress = nullptr);
bool CreateTextFile(ReportLayout& report, const QString& strFileName, ReportProgress* progress = nullptr);
// Runs the layout, showing its progress (rows read, pages made) when given one (otherwise the layout's
// own progress call, if set, reports). A run that could not make the whole report says why, the
// progress window (window, else progress) set aside, and is false.
bool RunReport(ReportLayout& report, ReportProgress* progress, ReportProgress* window = nullptr);
