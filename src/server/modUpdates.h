#pragma once

#include "server/UpdateArchive.h"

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
// maxBytes caps the download (0: the cap of program files); a larger file is refused, nothing written.
bool InternetGetFile(const QString& url, const QString& local, bool deleteFirst, qint64 maxBytes = 0);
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
// Caps of the downloads and of what an archive unpacks to. The small texts (version file, instructions,
// notice page, signatures) have a fixed cap; program files and archives have per-user settings of the
// [Updates] section, in megabytes: MaxFileMB (a download or an unpacked file) and MaxUnpackedMB (all of
// an archive).
constexpr qint64 SmallTextBytes = 16 * 1024;
constexpr qint64 DefaultMaxFileMB = 256;
constexpr qint64 DefaultMaxUnpackedMB = 1024;
constexpr int MaxArchiveEntries = 10000;
qint64 programFileBytes();
UpdateArchive::Limits archiveLimits();
// Where the update site's address is set, for the user's messages.
QString settingsPlace();
} // namespace modUpdates
