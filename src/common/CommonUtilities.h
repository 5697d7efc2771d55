#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// Version information of a program file: entries 0-8 hold the item names until their values are read.
extern QString gvarVersionInfo[9];
// The company word (first word of the program's company text) and the text's ";"-separated parts
// (entries 1 to 5, trimmed).
extern QString gstrCompanyKey;
extern QString gstrCompanyParts[6];

// Fills gvarVersionInfo from the version block of the program file at path (or of fd, opened on it, when
// given); with showMessage set a file without one is reported.
void ReadVersionInfo(const QString& path, int showMessage, int fd = -1);
// major * 1,000,000 + minor * 10,000 + revision; 0 on any failure.
int VersionToNumber(const QString& version);
// The normal form major.MM.NNNN; "" for a null value.
QString FormatVersion(const QVariant& version);

// The registry stand-in (RegistryStore). Roots are the registry's root key numbers.
namespace RegRoot {
constexpr quint32 ClassesRoot = 0x80000000u, CurrentUser = 0x80000001u, LocalMachine = 0x80000002u;
}
struct RegKey
{
    quint32 root = 0;
    QString path;
    bool open = false;
};
bool GetRegistryValue(quint32 root, const QString& keyPath, const QString& valueName, QString& value);
QString QueryRegString(const RegKey& key, const QString& valueName);
// type 1 text, 4 double word; the value is emptied on failure.
bool SetRegistryValue(quint32 root, const QString& keyPath, const QString& valueName, QVariant& value,
                      int type);
int SetRegValueEx(const RegKey& key, const QString& valueName, int type, const QVariant& value);

// Splits text at the delimiter into pieces 1, 2, ... (pieces[0] unused); the last piece is stored only
// when the piece count reaches expectedCount.
void SplitFields(const QString& text, QStringList& pieces, int expectedCount, QChar delimiter);

// The program's Trim: leading and trailing blanks (spaces) only; tabs and line breaks are text.
QString TrimBlanks(const QString& text);

// "MM/DD/YYYY", or "" with gintAnswer = -1 when the value is not a date.
QString FormatDateMDY(const QVariant& value);

// Sets gstrCompanyKey and gstrCompanyParts from the program's company text.
void ParseCompanyName();
void ParseCompanyName(const QString& companyText);
void InitNameTables();

// Per-user application settings (the desktop's GetSetting/SaveSetting): one INI file per application name
// under the user's config folder.
QString GetSetting(const QString& appName, const QString& section, const QString& key,
                   const QString& defaultValue = {});
void SaveSetting(const QString& appName, const QString& section, const QString& key, const QString& value);

namespace CommonUtilities {
void reset();
}
