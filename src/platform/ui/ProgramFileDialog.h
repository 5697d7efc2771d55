#pragma once

#include <QFileDialog>

// The program's file dialog: Qt's own (a desktop's native dialog reads the files it lists itself and
// ignores the icon provider), typing the files it lists by their names alone, so that listing a folder
// never opens a file in it: closing any descriptor of a file drops every lock the process holds on it,
// SQLite's on a live database among them. Callers set folder, filters and file after construction.
class ProgramFileDialog : public QFileDialog
{
    Q_OBJECT

public:
    ProgramFileDialog(QWidget* parent, const QString& caption);
};
