#pragma once

#include <QString>

class QWidget;

// The "Open a Database" file dialog: an existing file, database files (*.mdb) or all files, the given
// file name preselected in the folder (when it exists). The chosen path, empty on Cancel.
QString chooseDatabaseFile(QWidget* parent, const QString& folder, const QString& fileName);
