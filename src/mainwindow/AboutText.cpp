/*
 * Builds the plain texts of the about box from the values passed in. Only databaseShown reads
 * anything: it parses the connection string with ParseDBConnect and falls back to the stored
 * location.
 */
#include "mainwindow/AboutText.h"

#include "data/modDatabase.h"

QString AboutText::versionText(int major, int minor, int revision)
{
    // Example: 2, 5, 37 gives "2.05.0037". A field width pads but does not cut, so a minor of 123
    // stays "123".
    return QString("%1.%2.%3").arg(major).arg(minor, 2, 10, QChar('0')).arg(revision, 4, 10, QChar('0'));
}

QString AboutText::aboutLines(const QString& exeName, const QString& appTitle, const QString& version,
                              const QString& exeDate, const QString& dbVersion, const QString& dbLocation)
{
    QString t = exeName + " - " + appTitle + "\n";
    t += "Version " + version + " (" + exeDate + ")\n";
    t += "Database last updated: (v" + dbVersion + ") \n";
    // As stored: on this file system an upper-cased path names another file.
    t += "Database location:     " + dbLocation;
    return t;
}

QString AboutText::databaseShown(const QString& dbConnect, const QString& dbLocation)
{
    // The first item with text wins, so a "database=" entry hides any "Data Source="; when both
    // give empty text, the stored location is used.
    for (const char* item : {"database=", "Data Source="})
        if (const QString v = ParseDBConnect(dbConnect, QString::fromLatin1(item)); !v.isEmpty())
            return v;
    return dbLocation;
}

QString AboutText::copyrightLines(const QString& legalCopyright, const QStringList& parts)
{
    // Example: "A; B" becomes "A\nB\n\n". A ";" with no blank after it is left as it is.
    QString t = QString(legalCopyright).replace("; ", "\n") + "\n\n";
    // The loop always gives exactly five lines, so any part past the fifth is dropped.
    for (int i = 0; i < 5; ++i)
        t += (i < parts.size() ? parts.at(i) : QString()) + "\n";
    return t;
}

QString AboutText::warningText()
{
    return "Warning: This computer program is protected by copyright law and international treaties. "
           "Unauthorized reproduction or distribution of this program, or any portion of it, may result in "
           "severe civil and criminal penalties, and will be prosecuted to the maximum extent possible under "
           "the law.";
}
