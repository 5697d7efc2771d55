#include "reports/ui/ReportWindows.h"

#include "common/CommonRoutines.h"
#include "common/InputHold.h"
#include "common/Services.h"
#include "common/ui/modPrinter.h"
#include "data/ProgramOwnFiles.h"
#include "platform/ui/ProgramFileDialog.h"
#include "reports/ReportOutput.h"
#include "reports/ui/ReportPreview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QWindow>
#include <limits>

QString qtFileFilter(const QString& filter)
{
    const QStringList parts = filter.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const int bracket = description.indexOf('(');
        if (bracket > 0)
            description = description.left(bracket).trimmed();
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
            const QString pattern = p.trimmed() == "*.*" ? QStringLiteral("*") : p.trimmed();
            // Linux names are case-sensitive: offer both cases of the extension.
            for (const QString& variant : {pattern, pattern.toUpper(), pattern.toLower()})
                if (!patterns.contains(variant))
                    patterns << variant;
        }
        out << description + " (" + patterns.join(' ') + ")";
    }
    return out.join(";;");
}

namespace {

// A progress window that appears once a run takes more than a moment. Events are processed as the run
// reports, a few times a second, so that the windows repaint and Cancel can be pressed; the window is
// application modal, so nothing else starts meanwhile.
class ProgressWindow : public ReportProgress
{
public:
    explicit ProgressWindow(const QString& title)
        : m_dialog(QString(), QStringLiteral("Cancel"), 0, 0, QApplication::activeWindow())
    {
        m_dialog.setObjectName("ReportProgress");
        m_dialog.setWindowTitle(title);
        m_dialog.setWindowModality(Qt::ApplicationModal);
        // Shown by step() alone: the dialog's own timer would bring it up, empty, over whatever the user
        // is asked after a short run.
        m_dialog.setMinimumDuration(std::numeric_limits<int>::max());
        m_dialog.setAutoReset(false);
        m_dialog.setAutoClose(false);
        m_dialog.reset(); // stops the timer the dialog starts on its own
        m_clock.start();
    }

    bool step(const QString& text, int done, int total) override
    {
        // Each stage (rows, then pages) shows at once; within it a few times a second.
        const bool newStage = total != m_total;
        m_total = total;
        if (!newStage && m_clock.elapsed() - m_last < 100 && !wasCancelled())
            return true;
        m_last = m_clock.elapsed();
        if (!m_dialog.isVisible() && m_clock.elapsed() >= ShowAfterMs)
            m_dialog.show();
        m_dialog.setLabelText(text);
        if (total > 0) {
            m_dialog.setMaximum(total);
            m_dialog.setValue(std::min(done, total));
        } else {
            // Rows read: the end is not known, the bar only shows that work goes on.
            m_dialog.setMaximum(0);
            m_dialog.setValue(m_dialog.value() + 1);
        }
        // Other windows' keys and clicks wait until the run is over, from its first step: taken in here
        // before the window shows, none is left for the window system to hand over once the modal window
        // blocks it (Qt drops input for a blocked window). The progress window takes its own (Cancel).
        const auto takesInput = [this](QObject* receiver) { return isDialogs(receiver); };
        processEventsHoldingInput(takesInput);
        return !m_dialog.wasCanceled();
    }

    bool wasCancelled() const override { return m_dialog.wasCanceled(); }

    void setCancellable(bool cancellable) override
    {
        m_dialog.setCancelButtonText(cancellable ? QStringLiteral("Cancel") : QString());
    }

    void setAside() override
    {
        m_dialog.hide();
        m_clock.restart();
        m_last = -1000;
    }

private:
    bool isDialogs(QObject* receiver) const
    {
        if (auto* w = qobject_cast<QWidget*>(receiver))
            return w->window() == &m_dialog;
        return receiver && receiver == m_dialog.windowHandle();
    }

    static constexpr qint64 ShowAfterMs = 500;
    QProgressDialog m_dialog;
    QElapsedTimer m_clock;
    qint64 m_last = -1000;
    int m_total = -1;
};

} // namespace

std::unique_ptr<ReportProgress> startReportProgress(const QString& title)
{
    return std::make_unique<ProgressWindow>(title);
}

namespace {
// Without a printing system Qt falls back to PDF output; without a file name that prints nowhere.
bool printsToFile(const QPrinter& printer)
{
    return printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty();
}
} // namespace

bool programPrinterReady(ReportProgress* progress)
{
    const QPrinter& printer = ProgramPrinter();
    // Printing to a file the printer dialog named: never one of the program's own files.
    if (printsToFile(printer))
        if (const QString what = ProgramOwnFiles::whatIs(printer.outputFileName()); !what.isEmpty()) {
            if (progress)
                progress->setAside();
            gstrMessage = "The report cannot be printed to " + printer.outputFileName() + ": that is " +
                          what +
                          ", which the program keeps for itself.  Choose another file with File, "
                          "PrintSetup... in the incident window.";
            WriteLog(gstrMessage);
            gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
            return false;
        }
    if (printsToFile(printer) ||
        (!QPrinterInfo::availablePrinters().isEmpty() && !printer.printerName().isEmpty()))
        return true;
    if (progress)
        progress->setAside();
    // Printer setup is only on the incident window's File menu: say where it is.
    gstrMessage = "No printer is set up, so the report was not printed.  Choose a printer with File, "
                  "PrintSetup... in the incident window, or preview the report or write it to a file.";
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
    return false;
}

bool printOnProgramPrinter(const ReportDocument& pages, ReportProgress* progress)
{
    if (!programPrinterReady(progress))
        return false;
    QPrinter& printer = ProgramPrinter();
    const bool toFile = printsToFile(printer);
    printer.setFullPage(true);
    // Qt's print engines cannot take back a job once it has begun, so the pages are handed over whole:
    // the progress shows them going and Cancel is offered only while the report is made.
    if (progress)
        progress->setCancellable(false);
    const ReportOutput::PageProgress printed = [progress](int done, int total) {
        if (progress)
            progress->step(QString("Printing page %1 of %2").arg(done).arg(total), done, total);
        return true;
    };
    const bool drawn = ReportOutput::drawDocument(pages, printer, printed);
    if (!drawn) {
        if (progress)
            progress->setAside();
        gstrMessage = "The report could not be printed on " +
                      (toFile ? printer.outputFileName() : printer.printerName()) + ".";
        gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
        return false;
    }
    return true;
}

void InstallReportWindowHooks()
{
    auto& h = modReports::hooks();
    h.repaintActiveWindow = [] {
        if (QWidget* w = QApplication::activeWindow())
            w->repaint();
    };
    h.preview = [](std::shared_ptr<ReportPageView> view, const QString& title) {
        ReportPreview::present(std::move(view), title);
    };
    h.waitForPreview = ReportPreview::waitWhileModal;
    h.print = printOnProgramPrinter;
    h.printerReady = programPrinterReady;
    h.startProgress = startReportProgress;
    h.chooseOutputFile = [](const OutputFileRequest& request) {
        ProgramFileDialog dialog(QApplication::activeWindow(), request.title);
        dialog.setDirectory(request.initialDir);
        dialog.setNameFilter(qtFileFilter(request.filter));
        dialog.setObjectName("CommonDialog1");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setDefaultSuffix(request.defaultExtension.mid(1));
        dialog.selectFile(request.fileName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };
}
