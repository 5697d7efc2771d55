#include "maintenance/ui/MaintenanceWindow.h"

#include "framework/modDataControls.h"

MaintenanceWindow::MaintenanceWindow(RecordDeclaration declaration) : m_declaration(std::move(declaration)) {}

void MaintenanceWindow::fixSize()
{
    // CustomizeWindowHint: only these hints, nothing the platform adds by default.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    m_fixedSize = true;
}

void MaintenanceWindow::showEvent(QShowEvent* event)
{
    // The load sizes the window (SetupForm) after the design: the size is fixed once it is final.
    if (m_fixedSize && minimumSize() != size())
        setFixedSize(size());
    RecordWindow::showEvent(event);
}

void MaintenanceWindow::writeRecord(bool isNew)
{
    RecordWindow::writeRecord(isNew);
    if (!isNew || m_declaration.findOptions.isEmpty())
        return;
    // Find walks the rows in the set's order, where an added row would stand last; the count is the
    // set's as read now (the save adds the new row to it).
    records().requery();
    glngRecordCount[currentTab()] = records().recordCount() - 1;
}

void MaintenanceWindow::Print()
{
    try {
        CodeTableWindows::print(m_declaration, objectName());
    } catch (const AppError&) {
        // Print passes over every error; the window stays as it was.
    }
}
