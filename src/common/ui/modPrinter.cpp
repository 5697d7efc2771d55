/*
 * Keeps one printer for the whole program and lets the user pick it, making a native choice the
 * system default.
 */
#include "common/ui/modPrinter.h"

#include "common/CommonRoutines.h"
#include "platform/UserPrinterDefault.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>

QPrinter& ProgramPrinter()
{
    // Made at the first call and shared by every caller.
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}

void SetupPrinter()
{
    try {
        QPrintDialog dialog(&ProgramPrinter(), QApplication::activeWindow());
        dialog.setWindowTitle(gstrMsgTitle);
        if (dialog.exec() != QDialog::Accepted)
            return;
        const QString name = ProgramPrinter().printerName();
        // PDF output or an unnamed printer is skipped, and a refused change is only logged.
        if (!name.isEmpty() && ProgramPrinter().outputFormat() == QPrinter::NativeFormat &&
            !UserPrinterDefault::set(name))
            WriteLog("Default printer not changed: " + name);
    } catch (const std::exception& e) {
        ReportUnexpectedError("SetupPrinter", e);
    }
}
