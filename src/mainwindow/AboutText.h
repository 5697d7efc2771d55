#pragma once

#include <QString>
#include <QStringList>

// The texts of the about box.
namespace AboutText {

// The program version in its normal form: major, minor as two digits, revision as four.
QString versionText(int major, int minor, int revision);

// Program, version and database lines; no line break after the location.
QString aboutLines(const QString& exeName, const QString& appTitle, const QString& version,
                   const QString& exeDate, const QString& dbVersion, const QString& dbLocation);

// The main database as the main window names it: the connection's "database=" item, else its
// "Data Source=" item (the file itself, not its folder), else the stored location.
QString databaseShown(const QString& dbConnect, const QString& dbLocation);

// The copyright with each "; " as a line break, two line breaks, then company parts 1 to 5 one a line
// (a missing part gives an empty line).
QString copyrightLines(const QString& legalCopyright, const QStringList& companyParts);

QString warningText();

} // namespace AboutText
