#pragma once

#include "reports/modReports.h"

#include <QString>
#include <QWidget>

// Installs the report windows into the reports' hooks: the preview, printing on the program's printer,
// the export's file dialog and the repaint of the active window. The program calls it once at start.
void InstallReportWindowHooks();

// The export dialog's filter in Qt's form: "Text Files (*.TXT)|*.TXT|All Files (*.*)|*.*" becomes
// "Text Files (*.TXT *.txt);;All Files (*)".
QString qtFileFilter(const QString& filter);

// Whether the program's printer can print; no printer: a message and false.
bool programPrinterReady(ReportProgress* progress = nullptr);
// Prints the pages on the program's printer without a dialog; no printer: a message and false. The
// progress shows the pages handed to the printer; once the job has begun it cannot be cancelled.
bool printOnProgramPrinter(const ReportDocument& pages, ReportProgress* progress = nullptr);
// The progress window of a report run (installed as the reports' startProgress).
std::unique_ptr<ReportProgress> startReportProgress(const QString& title);
