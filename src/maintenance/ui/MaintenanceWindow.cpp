#include "maintenance/ui/MaintenanceWindow.h"

MaintenanceWindow::MaintenanceWindow(RecordDeclaration declaration) : m_declaration(std::move(declaration)) {}

void MaintenanceWindow::fixSize()
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
}

void MaintenanceWindow::Print()
{
    try {
        CodeTableWindows::print(m_declaration, objectName());
    } catch (const AppError&) {
        // Print passes over every error; the window stays as it was.
    }
}
