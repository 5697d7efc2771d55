#pragma once

#include "data/DbConnection.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

// The control database (<exe>.CFG in the program directory, else <exe>.mdb; an SQLite file): settings
// row, providers, field rules, report catalogue.
extern DbConnectionPtr gdbControl;
extern QString gstrControlDBFile; // the control database file in use
extern bool gblnUseINIFile;       // the settings row is in the plain INIFile layout (set once, kept)

// The fields of the settings row the program uses. Booleans are -1 (on) or 0 (off).
struct INISettings
{
    QString Version;
    int ProviderIndex = 0;
    QString dbConnect;
    int Opt0 = 0; // e-mail to requesters
    int Opt1 = 0;
    int Opt2 = 0;
    int Opt3 = 0; // automatic update check
    QString Website;
    QString WebName;
    QString TechSupportEmail;
    QString MDACVersion;
    int Interval = 0;   // days between update checks
    QDateTime LastDate; // last update check; invalid while none is stored
    int UOpt0 = 0, UOpt1 = 0, UOpt2 = 0, UOpt3 = 0;
    QString UField0, UField1, UField2, UField3;
    QString WebSite2;
    QString WebName2;
    QString ProductFamily;
};
extern INISettings gudtINI;

// Copies of the row's web links and support address.
extern QString gstrWebsite;
extern QString gstrWebName;
extern QString gstrWebsite2;
extern QString gstrWebName2;
extern QString gstrTechSupportEMail;

// The settings column names by position (entries 0 to 34; reserved positions are empty).
extern QStringList gstrINIFileColumns;

// Groups of rtnSaveINIData.
namespace INISaveGroup {
constexpr int Connection = 1;  // ProviderIndex, dbConnect
constexpr int Flag = 2;        // Opt0 (index 0) or Opt3 (index 3)
constexpr int UpdateCheck = 4; // Interval, LastDate
constexpr int WebLinks = 34;   // Website, WebName, TechSupportEmail
} // namespace INISaveGroup

// Opens the control database, reads the settings row into gudtINI and the settings globals, derives the
// main connection, its location and SQL dialect. Returns 0; a failure ends the program through
// ReportUnexpectedError("OpenControlDatabase").
int OpenControlDatabase();
// Fills gstrINIFileColumns.
void LoadINIFileArrays();
// Writes one group of gudtINI's fields into the settings row. Returns 0; a failure ends the program
// through ReportUnexpectedError("modOpenControlDB:rtnSaveINIData").
int rtnSaveINIData(int group, int index);

namespace modOpenControlDB {
// What the start-up installs.
struct Hooks
{
    // Brings a running copy of the program to the front and ends this one; returns when none answered.
    std::function<void()> activatePrevInstance;
};
Hooks& hooks();

// The second web link used when the settings row holds none: the program's setting
// [Web] DefaultWebSite2, else none.
QString defaultWebsite2();
// The fixed text form of LastDate in the settings row ("YYYY-MM-DD HH:MM:SS").
QString settingsDateText(const QDateTime& value);

// The stored main connection of a control database file, which need not be the one in use: the set-up
// tool points other program directories at a server database through these, in the file's own layout
// and in the form rtnSaveINIData writes. Both throw AppError.
struct StoredConnection
{
    int providerIndex = -1; // -1: none stored
    QString dbConnect;
};
StoredConnection readStoredConnection(const QString& controlFile);
void writeStoredConnection(const QString& controlFile, int provider, const QString& connect);

void reset();
} // namespace modOpenControlDB
