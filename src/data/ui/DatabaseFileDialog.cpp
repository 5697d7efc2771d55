/*
 * Runs a ProgramFileDialog to open one existing database file and returns the chosen path. The
 * folder is applied only when it exists. Cancel or an empty selection gives an empty string.
 */
#include "data/ui/DatabaseFileDialog.h"

#include "platform/ui/ProgramFileDialog.h"

#include <QDir>

QString chooseDatabaseFile(QWidget* parent, const QString& folder, const QString& fileName)
{
    ProgramFileDialog dialog(parent, "Open a Database");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters({"Access Files (*.mdb *.MDB)", "All Files (*)"});
    dialog.setDefaultSuffix("mdb");
    if (!folder.isEmpty() && QDir(folder).exists())
        dialog.setDirectory(folder);
    dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}
