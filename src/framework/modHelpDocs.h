#pragma once

#include <QString>

// Help, manual and web links. Help files open in the desktop's viewer; a WinHelp file cannot be shown
// on this system and says so. The window's help context cannot be addressed in the desktop's viewer:
// the file is opened at its start.

// Help Topics of a window's Help menu.
void rtnHelpContents(const QString& strTopic = {});
// One help context (the login dialog's help button); 0 does nothing.
void ShowHelpContext(long lngContextID);
// Opens a web address in the browser or a file with its program; nothing is reported.
void OpenLink(const QString& strTarget);
// The user manual, <exe>.PDF in the program directory (any letter case of the extension); "" if none.
QString userManualPath();
// Opens a document of the program directory (strFile relative to it).
void OpenDocument(const QString& strFile);
