#pragma once

#include <QString>

class QAction;
class QObject;

// The program update check against the update site (the second web link), its automatic schedule and
// the download of a newer version.

// One check. silent 0 asks with every box; any other value leaves out the no-connection and
// no-updates boxes. May end the program (status test, a started update, an unexpected error).
void mnuUpdateCheck_Click(int silent);
// Number of delimiters in text plus 1 (letter case ignored).
int CountFields(const QString& text, const QString& delim);
// Downloads url to local (a file of that name deleted first when deleteFirst); true when it is there.
bool InternetGetFile(const QString& url, const QString& local, bool deleteFirst);
// Opens a web address in the browser; the shell's result (above 32 when it opened).
int OpenDownloadLink(const QString& url);

// The main window's load: captions the menu item by the saved setting and runs the silent check when
// one is due. Returns the setting read on entry (-1 on, 0 off).
int rtnCheckAutoUpdates(QAction* mnuAutoUpdate);
// The menu item's command: switches the schedule over, saves it and checks at once when switched on.
// Returns the new setting (-1 on, 0 off).
int rtnSetAutoUpdates(QObject* frm, QAction* mnuAutoUpdate);

namespace modUpdates {
// "1.02.0034" -> "010234"; "12.03.0045" -> "120345".
QString versionCode(const QString& versionText);
// The update site's address without trailing "/"; "" when none is configured.
QString siteAddress();
// <site>/<EXE>/ and the request page opened in the browser.
QString siteFolder();
QString requestPage();
// The Updates folder of the program directory, ending in "/".
QString updatesFolder();
// Size of a correct PKUNZIP.EXE.
constexpr qint64 UnpackerSize = 29378;
} // namespace modUpdates
