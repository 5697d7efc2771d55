#include "reports/ui/ReportWindows.h"

#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "common/ui/modPrinter.h"
#include "reports/ReportOutput.h"
#include "reports/ui/ReportPreview.h"

#include <QApplication>
#include <QFileDialog>
#include <QPrinter>
#include <QPrinterInfo>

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

bool printOnProgramPrinter(const ReportDocument& pages)
{
    QPrinter& printer = ProgramPrinter();
    // Without a printing system Qt falls back to PDF output; without a file name that prints nowhere.
    const bool toFile = printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty();
    if (!toFile && (QPrinterInfo::availablePrinters().isEmpty() || printer.printerName().isEmpty())) {
        gstrMessage = "No printer is set up, so the report was not printed.  Choose a printer with Printer "
                      "Setup, or preview the report or write it to a file.";
        gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
        return false;
    }
    printer.setFullPage(true);
    if (!ReportOutput::drawDocument(pages, printer)) {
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
    h.preview = [](std::shared_ptr<ReportLayout> layout, const QString& title) {
        ReportPreview::present(std::move(layout), title);
    };
    h.print = printOnProgramPrinter;
    h.chooseOutputFile = [](const OutputFileRequest& request) {
        QFileDialog dialog(QApplication::activeWindow(), request.title, request.initialDir,
                           qtFileFilter(request.filter));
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
