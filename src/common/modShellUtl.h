#pragma once

#include <QString>
#include <QStringList>

// Starting other programs (always with an argument list, never through a shell) and opening documents
// with the program registered for their type.
namespace WindowStyle {
constexpr int NormalFocus = 1, MinimizedFocus = 2, MaximizedFocus = 3;
}

// Starts program with its arguments; with noWait 0 it waits until the program ends. Returns the process
// id, 0 when nothing was started (after telling the user).
qint64 ShellAndWait(const QString& program, const QStringList& arguments, int windowStyle, int noWait);
// Waits until the process has ended.
void WaitForTerm1(qint64 processId);
// Opens file with the program registered for the extension (the registry stand-in's classes root, else
// the desktop's association). With an empty file it only tells whether a program is registered.
bool OpenWithAssociation(const QString& extension, const QString& file, int noWait);
// Short names are the names themselves; a missing file is created empty first.
QString GetShortFilePath(const QString& path);

// The program and fixed arguments of a registered open command, without its "%1" and DDE switches.
QStringList ProgramFromOpenCommand(const QString& command);
