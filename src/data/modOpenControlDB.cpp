/*
 * Opens the control database (the program's .CFG file, else its .mdb) and reads its single
 * settings row into gudtINI and the link globals, and writes groups of those settings back. Two
 * layouts exist: a table INI whose values are scrambled text found by position, and a table
 * INIFile whose typed values are found by column name; gblnUseINIFile records which one is in use.
 * LoadINIFileArrays must fill gstrINIFileColumns before any read or write, since column lookups
 * and error texts take their names from it. A connection password stays in the file only when its
 * folder and file belong to the user alone; otherwise it goes to the user's private settings under
 * a key made from the file's path, and connectionAsStored puts it back whenever a connection is
 * read.
 */
#include "data/modOpenControlDB.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/CommonUtilities.h"
#include "common/DateText.h"
#include "common/ModuleRegistry.h"
#include "common/PrivateSettings.h"
#include "common/ScrambleText.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// The open control database; OpenControlDatabase replaces it and reset closes it.
DbConnectionPtr gdbControl;
QString gstrControlDBFile;
// True for the plain INIFile layout; OpenControlDatabase only ever sets it, and reset clears it.
bool gblnUseINIFile = false;
// The settings as read plus the program's later changes; rtnSaveINIData writes from here, with the
// connection's password included in memory.
INISettings gudtINI;
QString gstrWebsite;
QString gstrWebName;
QString gstrWebsite2;
QString gstrWebName2;
QString gstrTechSupportEMail;
// Column names by position; positions without a setting hold empty strings.
QStringList gstrINIFileColumns;

namespace {

modOpenControlDB::Hooks s_hooks;
// The scrambled row is read by position up to PProductFamily (34), so it needs at least this many
// columns.
constexpr int kSettingsColumns = 35;

// Positions of the settings row.
enum Pos {
    // The same numbers index gstrINIFileColumns, so the plain layout finds each setting by name.
    PVersion = 3,
    PProviderIndex = 6,
    PdbConnect = 7,
    POpt0 = 8,
    POpt1 = 9,
    POpt2 = 10,
    POpt3 = 11,
    PWebsite = 13,
    PWebName = 14,
    PTechSupportEmail = 15,
    PMDACVersion = 16,
    PInterval = 17,
    PLastDate = 18,
    PWebSite2 = 32,
    PWebName2 = 33,
    PProductFamily = 34,
};

// True when the control database's folder (and the file, where it exists) belong to this user alone:
// another owner, or a folder others may write to, means the folder is shared.
bool controlFolderIsOwn(const QString& controlFile)
{
    const QFileInfo file(controlFile);
    struct stat folder = {};
    // A folder that cannot be examined counts as shared.
    if (::stat(QFile::encodeName(file.absolutePath()).constData(), &folder) != 0)
        return false;
    if (folder.st_uid != ::geteuid() || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    struct stat own = {};
    // A file that does not exist yet counts as own; an existing one must belong to the effective
    // user.
    return ::stat(QFile::encodeName(controlFile).constData(), &own) != 0 || own.st_uid == ::geteuid();
}

// The private-settings key for a control file: the hex SHA-1 of its canonical path, or of its
// absolute path when the file does not exist yet, so two names of one existing file share a key.
QString secretKey(const QString& controlFile)
{
    const QFileInfo f(controlFile);
    const QString path = f.canonicalFilePath().isEmpty() ? f.absoluteFilePath() : f.canonicalFilePath();
    return QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex());
}

const QString kSecretSection = QStringLiteral("ControlDatabasePasswords");

// Declared ahead because connectionToStore throws it before its definition.
AppError settingsError(const QString& text);

// The connection as it goes into the control database. Its password stays only where no other account
// reads it: in a file of the user's own folder, made 0600 before the password is written, else in the
// user's private settings, the control database keeping the connection without it.
QString connectionToStore(const QString& controlFile, int provider, const QString& connect)
{
    const QString password = modDatabase::connectionPassword(provider, connect);
    const bool own = controlFolderIsOwn(controlFile);
    // With no password, or a folder of the user's own, the connection is stored whole and any
    // password kept earlier for this file is cleared, so an old one cannot come back through
    // connectionAsStored.
    if (password.isEmpty() || own) {
        if (!PrivateSettings::setValue(kSecretSection, secretKey(controlFile), {}))
            WriteLog("The private settings file " + PrivateSettings::file() + " could not be written");
        // The file is made 0600 before the connection with its password is returned to be written;
        // when that fails nothing is stored.
        if (!password.isEmpty() && ::chmod(QFile::encodeName(controlFile).constData(), 0600) != 0)
            throw settingsError("The control database \"" + controlFile +
                                "\" cannot be made private to its owner; the password was not stored.");
        return connect;
    }
    if (!PrivateSettings::setValue(kSecretSection, secretKey(controlFile), password))
        throw settingsError("The password could not be kept in the private settings file \"" +
                            PrivateSettings::file() + "\"; it was not stored.");
    // The stored text loses its password, which only the private settings keep.
    return modDatabase::withConnectionPassword(provider, connect, {});
}

// A stored connection without its password takes the one kept in the user's private settings.
QString connectionAsStored(const QString& controlFile, int provider, const QString& stored)
{
    // An empty connection, or one that still carries a password, comes back unchanged.
    if (stored.isEmpty() || !modDatabase::connectionPassword(provider, stored).isEmpty())
        return stored;
    const QString password = PrivateSettings::value(kSecretSection, secretKey(controlFile));
    return password.isEmpty() ? stored : modDatabase::withConnectionPassword(provider, stored, password);
}

AppError settingsError(const QString& text)
{
    return AppError(ErrNo::Generic, text, "INI");
}

QString columnName(int pos)
{
    return gstrINIFileColumns.value(pos);
}

// A 16-bit integer from its decimal text; anything else cannot be converted.
int toInt16(const QString& text, int pos)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        throw settingsError("Type mismatch: the setting " + columnName(pos) + " holds \"" + text +
                            "\", which is not a number.");
    if (v < std::numeric_limits<qint16>::min() || v > std::numeric_limits<qint16>::max())
        throw settingsError("Overflow: the setting " + columnName(pos) + " holds " + text + ".");
    return v;
}

// A boolean from a decimal number (0 off, anything else on) or True/False in any case; -1 or 0.
int toFlag(const QString& text, int pos)
{
    // On is -1 and off is 0: "TRUE" gives -1, "2" gives -1, "0.0" gives 0, and "yes" or an empty
    // text throws.
    const QString t = text.trimmed();
    if (t.compare("True", Qt::CaseInsensitive) == 0)
        return -1;
    if (t.compare("False", Qt::CaseInsensitive) == 0)
        return 0;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok)
        throw settingsError("Type mismatch: the setting " + columnName(pos) + " holds \"" + text +
                            "\", which is not a yes/no value.");
    return v != 0 ? -1 : 0;
}

QDateTime toDate(const QString& text, int pos)
{
    const QDateTime d = DateText::parse(text.trimmed());
    if (!d.isValid())
        throw settingsError("Type mismatch: the setting " + columnName(pos) + " holds \"" + text +
                            "\", which is not a date.");
    return d;
}

// Plain-layout values arrive typed: a nonzero number or the text True in any case gives -1,
// anything else 0.
int flagOf(const QVariant& v)
{
    return v.toLongLong() != 0 || v.toString().compare("True", Qt::CaseInsensitive) == 0 ? -1 : 0;
}

// Every read and write goes through here, so after reset or a failed first open they all fail with
// ObjectClosed.
QSqlDatabase controlDb()
{
    if (!gdbControl || !gdbControl->isOpen())
        throw AppError(ErrNo::ObjectClosed, "The control database is not open.");
    return gdbControl->database();
}

bool hasTable(const QSqlDatabase& db, const QString& name)
{
    // Compared without case, so a table named "ini" counts as INI.
    for (const QString& t : db.tables())
        if (t.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool hasTable(const QString& name)
{
    return hasTable(controlDb(), name);
}

// The first row of the settings table with its column names.
struct SettingsRow
{
    QSqlRecord record;
    qint64 rowid = 0;
};

// Only the first row is read, and an empty table throws NoCurrentRecord.
SettingsRow readSettingsRow(const QSqlDatabase& db, const QString& table)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec("SELECT rowid AS SettingsRowID, * FROM " + table + " LIMIT 1"))
        throw AppError(ErrNo::Generic, q.lastError().text());
    if (!q.next())
        throw AppError(ErrNo::NoCurrentRecord, "Either BOF or EOF is True, or the current record has been "
                                               "deleted: the settings table " +
                                                   table + " has no row.");
    SettingsRow row;
    row.record = q.record();
    // The rowid is kept for the later UPDATE and then removed, so record positions match the
    // table's own columns from 0.
    row.rowid = row.record.value(0).toLongLong();
    row.record.remove(0);
    q.finish();
    return row;
}

void readScrambled(const SettingsRow& row)
{
    const QSqlRecord& rec = row.record;
    // Checked before anything is read, so a short table changes nothing in gudtINI.
    if (rec.count() < kSettingsColumns)
        throw settingsError("The settings table INI has " + QString::number(rec.count()) +
                            " columns; it needs " + QString::number(kSettingsColumns) + ".");
    auto stored = [&](int pos) -> std::optional<QString> {
        const QVariant v = rec.value(pos);
        if (v.isNull())
            return std::nullopt;
        return v.toString();
    };
    auto plain = [](const QString& s) {
        return ScrambleText(s, ScrambleMode::Unscramble, ScrambleTable::Settings);
    };
    // Read whenever the value is not Null.
    auto always = [&](int pos, auto apply) {
        if (const auto s = stored(pos))
            apply(plain(*s));
    };
    // Read only when the stored text is not empty.
    auto whenSet = [&](int pos, auto apply) {
        if (const auto s = stored(pos); s && !s->isEmpty())
            apply(plain(*s));
    };

    // Version, the flags, Interval and the second link use always; provider, connection, first
    // links, data-access version and date use whenSet and keep their earlier values when empty.
    // Opt1 and Opt2 are not read.
    always(PVersion, [](const QString& v) { gudtINI.Version = v; });
    whenSet(PProviderIndex, [](const QString& v) { gudtINI.ProviderIndex = toInt16(v, PProviderIndex); });
    whenSet(PdbConnect, [](const QString& v) { gudtINI.dbConnect = v; });
    always(POpt0, [](const QString& v) { gudtINI.Opt0 = toFlag(v, POpt0); });
    always(POpt3, [](const QString& v) { gudtINI.Opt3 = toFlag(v, POpt3); });
    whenSet(PWebsite, [](const QString& v) { gudtINI.Website = v; });
    whenSet(PWebName, [](const QString& v) { gudtINI.WebName = v; });
    whenSet(PTechSupportEmail, [](const QString& v) { gudtINI.TechSupportEmail = v; });
    whenSet(PMDACVersion, [](const QString& v) { gudtINI.MDACVersion = v; });
    always(PInterval, [](const QString& v) { gudtINI.Interval = toInt16(v, PInterval); });
    whenSet(PLastDate, [](const QString& v) { gudtINI.LastDate = toDate(v, PLastDate); });
    always(PWebSite2, [](const QString& v) { gudtINI.WebSite2 = v; });
    always(PWebName2, [](const QString& v) { gudtINI.WebName2 = v; });
    always(PProductFamily, [](const QString& v) { gudtINI.ProductFamily = v; });
}

void readPlain(const SettingsRow& row)
{
    const QSqlRecord& rec = row.record;
    // While false, a column missing from the table throws error 3265; Null values leave the
    // earlier setting in both modes.
    bool tolerant = false;
    auto value = [&](int pos) -> std::optional<QVariant> {
        const int i = rec.indexOf(columnName(pos));
        if (i < 0) {
            if (tolerant)
                return std::nullopt;
            throw AppError(3265,
                           "Item not found in this collection: the settings table INIFile has no column " +
                               columnName(pos) + ".");
        }
        const QVariant v = rec.value(i);
        if (v.isNull())
            return std::nullopt;
        return v;
    };
    if (auto v = value(PVersion))
        gudtINI.Version = v->toString();
    if (auto v = value(PProviderIndex))
        gudtINI.ProviderIndex = toInt16(v->toString(), PProviderIndex);
    if (auto v = value(PdbConnect))
        gudtINI.dbConnect = v->toString();
    if (auto v = value(POpt0))
        gudtINI.Opt0 = flagOf(*v);
    if (auto v = value(POpt3))
        gudtINI.Opt3 = flagOf(*v);
    if (auto v = value(PWebsite))
        gudtINI.Website = v->toString();
    if (auto v = value(PWebName))
        gudtINI.WebName = v->toString();
    if (auto v = value(PTechSupportEmail))
        gudtINI.TechSupportEmail = v->toString();
    if (auto v = value(PMDACVersion))
        gudtINI.MDACVersion = v->toString();
    if (auto v = value(PInterval))
        gudtINI.Interval = toInt16(v->toString(), PInterval);
    // An empty date text is skipped like Null instead of failing as a date.
    if (auto v = value(PLastDate); v && !v->toString().isEmpty())
        gudtINI.LastDate = toDate(v->toString(), PLastDate);
    tolerant = true; // older tables lack the second link and the product family
    if (auto v = value(PWebSite2))
        gudtINI.WebSite2 = v->toString();
    if (auto v = value(PWebName2))
        gudtINI.WebName2 = v->toString();
    if (auto v = value(PProductFamily))
        gudtINI.ProductFamily = v->toString();
}

// The text a field is stored with in the scrambled layout.
QString flagText(int v)
{
    // Any nonzero flag is written as "-1", matching what toFlag reads back as on.
    return v != 0 ? QStringLiteral("-1") : QStringLiteral("0");
}

// Writes one group of a settings record into the settings row of a control database, in its layout.
void writeSettingsGroup(const QSqlDatabase& db, bool plainLayout, const INISettings& values, int group,
                        int index)
{
    // A Flag index other than 0 or 3, or any other group, leaves no positions and nothing is
    // written, though the row is still read first and an empty table still throws.
    QList<int> positions;
    switch (group) {
    case INISaveGroup::Connection:
        positions = {PProviderIndex, PdbConnect};
        break;
    case INISaveGroup::Flag:
        if (index == 0)
            positions = {POpt0};
        else if (index == 3)
            positions = {POpt3};
        break; // the reserved flags have no writer
    case INISaveGroup::UpdateCheck:
        positions = {PInterval, PLastDate};
        break;
    case INISaveGroup::WebLinks:
        positions = {PWebsite, PWebName, PTechSupportEmail};
        break;
    default:
        break;
    }

    const QString table = plainLayout ? QStringLiteral("INIFile") : QStringLiteral("INI");
    const SettingsRow row = readSettingsRow(db, table);
    // Only the scrambled layout is checked here; the plain one checks each written column by name
    // below.
    if (!plainLayout && row.record.count() < kSettingsColumns)
        throw settingsError("The settings table INI has fewer than " + QString::number(kSettingsColumns) +
                            " columns.");

    QStringList sets;
    QVariantList binds;
    for (int pos : positions) {
        QVariant plainValue;
        QString text;
        switch (pos) {
        case PProviderIndex:
            plainValue = values.ProviderIndex;
            text = QString::number(values.ProviderIndex);
            break;
        case PdbConnect:
            plainValue = text = values.dbConnect;
            break;
        case POpt0:
        case POpt3: {
            const int v = pos == POpt0 ? values.Opt0 : values.Opt3;
            plainValue = v != 0 ? -1 : 0;
            text = flagText(v);
            break;
        }
        case PInterval:
            plainValue = values.Interval;
            text = QString::number(values.Interval);
            break;
        case PLastDate:
            text = modOpenControlDB::settingsDateText(values.LastDate);
            // An invalid date becomes Null in the plain layout and an empty scrambled text in the
            // other.
            plainValue = text.isEmpty() ? QVariant() : QVariant(text);
            break;
        case PWebsite:
            plainValue = text = values.Website;
            break;
        case PWebName:
            plainValue = text = values.WebName;
            break;
        case PTechSupportEmail:
            plainValue = text = values.TechSupportEmail;
            break;
        default:
            break;
        }
        QString column;
        if (plainLayout) {
            column = columnName(pos);
            if (row.record.indexOf(column) < 0)
                throw AppError(3265, "Item not found in this collection: the settings table INIFile has "
                                     "no column " +
                                         column + ".");
            binds << plainValue;
        } else {
            // The scrambled layout writes under whatever name the table gives the column at that
            // position.
            column = row.record.fieldName(pos);
            binds << ScrambleText(text, ScrambleMode::Scramble, ScrambleTable::Settings);
        }
        // Quotes inside a name are doubled, so the name stays one quoted identifier.
        column.replace('"', "\"\"");
        sets << "\"" + column + "\" = ?";
    }

    if (sets.isEmpty())
        return;
    QSqlQuery q(db);
    // The rowid read above makes the update hit the same first row that readSettingsRow returned.
    q.prepare("UPDATE " + table + " SET " + sets.join(", ") + " WHERE rowid = ?");
    for (const QVariant& v : binds)
        q.addBindValue(v);
    q.addBindValue(row.rowid);
    if (!q.exec())
        throw AppError(ErrNo::Generic, q.lastError().text());
    // Exactly one row must change; none, as when the row vanished since the read, throws
    // NoCurrentRecord.
    if (q.numRowsAffected() != 1)
        throw AppError(ErrNo::NoCurrentRecord, "The settings row could not be written.");
}

} // namespace

QString modOpenControlDB::defaultWebsite2()
{
    // No built-in address: the second link is also the update site, which only its owner may name.
    return GetSetting(gstrEXEName, "Web", "DefaultWebSite2");
}

QString modOpenControlDB::settingsDateText(const QDateTime& value)
{
    // An invalid date gives an empty text, which writeSettingsGroup turns into Null for the plain
    // layout.
    return value.isValid() ? DateText::toStorage(value) : QString();
}

void LoadINIFileArrays()
{
    try {
        // Rebuilt on every call from the Pos numbers; entries not named here stay empty.
        QStringList names(kSettingsColumns);
        names[PVersion] = "Version";
        names[PProviderIndex] = "ProviderIndex";
        names[PdbConnect] = "dbConnect";
        names[POpt0] = "Opt0";
        names[POpt1] = "Opt1";
        names[POpt2] = "Opt2";
        names[POpt3] = "Opt3";
        names[PWebsite] = "Website";
        names[PWebName] = "WebName";
        names[PTechSupportEmail] = "TechSupportEmail";
        names[PMDACVersion] = "MDACVersion";
        names[PInterval] = "Interval";
        names[PLastDate] = "LastDate";
        // k from 0 to 3 names positions 21 to 24 UOpt0..UOpt3 and 25 to 28 UField0..UField3.
        for (int k = 0; k < 4; ++k) {
            names[21 + k] = QString("UOpt%1").arg(k);
            names[25 + k] = QString("UField%1").arg(k);
        }
        names[PWebSite2] = "WebSite2";
        names[PWebName2] = "WebName2";
        names[PProductFamily] = "ProductFamily";
        gstrINIFileColumns = names;
    } catch (const std::exception& e) {
        ReportUnexpectedError("modOpenControlDB:LoadINIFileArrays", e);
    }
}

int OpenControlDatabase()
{
    WriteLog("Opening Control Database");
    LoadINIFileArrays();
    gstrMsgTitle = gstrAppTitle + " - Initialization";
    try {
        gstrControlDBFile = gstrAppPath + gstrEXEName + ".CFG";
        // The .mdb name is taken whenever no .CFG exists, even if that file is missing too; the
        // open then fails on it.
        if (!QFileInfo::exists(gstrControlDBFile))
            gstrControlDBFile = gstrAppPath + gstrEXEName + ".mdb";

        DbConnectionPtr next;
        try {
            // The new connection is opened before the old one is closed, so a failed open leaves
            // gdbControl as it was.
            next = DbConnection::open(DatabaseSetup::sqliteConnectString(gstrControlDBFile), 30);
        } catch (const AppError& e) {
            // Only a cannot-open error wakes the running copy; any other error passes up
            // unchanged.
            if (e.number != ErrNo::CannotOpenDatabase)
                throw;
            // The file may be held by a running copy: bring that one to the front instead.
            if (s_hooks.activatePrevInstance)
                s_hooks.activatePrevInstance();
            throw AppError(e.number,
                           "The control database \"" + gstrControlDBFile + "\" cannot be opened: " + e.text,
                           e.source);
        }
        if (gdbControl)
            gdbControl->close();
        gdbControl = next;

        // A file without INI switches to the plain layout, which then requires INIFile.
        if (!hasTable("INI"))
            gblnUseINIFile = true;
        const QString table = gblnUseINIFile ? QStringLiteral("INIFile") : QStringLiteral("INI");
        if (gblnUseINIFile && !hasTable(table))
            throw AppError(ErrNo::NoSuchTable,
                           "The Microsoft Jet database engine cannot find the input table "
                           "or query 'INI'. The control database holds no settings table.");

        // -1 stands for no provider until a stored connection sets one.
        glngProviderIndex = -1;
        const SettingsRow row = readSettingsRow(controlDb(), table);
        if (gblnUseINIFile)
            readPlain(row);
        else
            readScrambled(row);

        gstrDBVersion = gudtINI.Version;
        gstrWebsite = gudtINI.Website;
        gstrWebName = gudtINI.WebName;
        gstrWebsite2 = gudtINI.WebSite2;
        gstrWebName2 = gudtINI.WebName2;
        gstrTechSupportEMail = gudtINI.TechSupportEmail;
        // An empty second link takes the program settings' default address and a fixed name,
        // whatever WebName2 held.
        if (gstrWebsite2.isEmpty()) {
            gstrWebsite2 = modOpenControlDB::defaultWebsite2();
            gstrWebName2 = "Vexal Enterprises";
        }

        InitNameTables();

        // The password kept in private settings is put back before the connection is parsed and
        // used.
        gudtINI.dbConnect = connectionAsStored(gstrControlDBFile, gudtINI.ProviderIndex, gudtINI.dbConnect);
        gstrDBLocation.clear();
        if (!gudtINI.dbConnect.isEmpty()) {
            gstrDBConnect = gudtINI.dbConnect;
            glngProviderIndex = gudtINI.ProviderIndex;
        } else {
            gstrDBConnect.clear();
        }
        // The location comes from Data Source=, then database= overrides it, then DSN= only when
        // neither gave one: "Data Source=srv;database=acct" gives acct, "DSN=books" gives books.
        const QString dataSource = ParseDBConnect(gstrDBConnect, "Data Source=");
        if (!dataSource.isEmpty())
            gstrDBLocation = dataSource;
        const QString database = ParseDBConnect(gstrDBConnect, "database=");
        if (!database.isEmpty())
            gstrDBLocation = database;
        // A data source may hold its database itself: its name stands for the location, and opening it
        // says what is missing.
        const QString dsn = ParseDBConnect(gstrDBConnect, "DSN=");
        if (gstrDBLocation.isEmpty() && !dsn.isEmpty())
            gstrDBLocation = dsn;

        // Runs after gstrDBConnect and glngProviderIndex are set.
        modDatabase::setDialect();
    } catch (const std::exception& e) {
        ReportUnexpectedError("OpenControlDatabase", e);
    }
    WriteLog("Control Database Opened Successfully");
    return 0;
}

int rtnSaveINIData(int group, int index)
{
    try {
        if (group == INISaveGroup::Connection) {
            // The connection group works on a copy, so gudtINI keeps the full connection with its
            // password while the file may get it without.
            INISettings stored = gudtINI;
            stored.dbConnect = connectionToStore(gstrControlDBFile, stored.ProviderIndex, stored.dbConnect);
            writeSettingsGroup(controlDb(), gblnUseINIFile, stored, group, index);
        } else {
            writeSettingsGroup(controlDb(), gblnUseINIFile, gudtINI, group, index);
        }
    } catch (const std::exception& e) {
        ReportUnexpectedError("modOpenControlDB:rtnSaveINIData", e);
    }
    return 0;
}

// Opens the given file on a connection of its own, apart from gdbControl, and picks the layout by
// whether INI exists rather than by gblnUseINIFile. The provider index is set only when both
// provider and connection are present; the returned connection has any kept password restored.
modOpenControlDB::StoredConnection modOpenControlDB::readStoredConnection(const QString& controlFile)
{
    LoadINIFileArrays();
    const DbConnectionPtr conn = DbConnection::open(DatabaseSetup::sqliteConnectString(controlFile), 30);
    bool plain = false;
    SettingsRow row;
    {
        // No handle outlives the connection's close: its removal would find the connection still in use.
        const QSqlDatabase db = conn->database();
        plain = !hasTable(db, "INI");
        row = readSettingsRow(db, plain ? QStringLiteral("INIFile") : QStringLiteral("INI"));
    }
    StoredConnection stored;
    if (plain) {
        const QVariant provider = row.record.value(columnName(PProviderIndex));
        stored.dbConnect = row.record.value(columnName(PdbConnect)).toString();
        if (!provider.isNull() && !stored.dbConnect.isEmpty())
            stored.providerIndex = toInt16(provider.toString(), PProviderIndex);
    } else {
        if (row.record.count() < kSettingsColumns)
            throw settingsError("The settings table INI has fewer than " + QString::number(kSettingsColumns) +
                                " columns.");
        auto plainText = [&](int pos) {
            return ScrambleText(row.record.value(pos).toString(), ScrambleMode::Unscramble,
                                ScrambleTable::Settings);
        };
        stored.dbConnect = plainText(PdbConnect);
        const QString provider = plainText(PProviderIndex);
        if (!provider.isEmpty() && !stored.dbConnect.isEmpty())
            stored.providerIndex = toInt16(provider, PProviderIndex);
    }
    // Closed before connectionAsStored, which needs only the private settings.
    conn->close();
    stored.dbConnect = connectionAsStored(controlFile, stored.providerIndex, stored.dbConnect);
    return stored;
}

// Writes only the connection group into the given file, on its own connection; the other settings
// in values stay at their defaults and are not written.
void modOpenControlDB::writeStoredConnection(const QString& controlFile, int provider, const QString& connect)
{
    LoadINIFileArrays();
    const DbConnectionPtr conn = DbConnection::open(DatabaseSetup::sqliteConnectString(controlFile), 30);
    INISettings values;
    values.ProviderIndex = qint16(provider);
    values.dbConnect = connectionToStore(controlFile, provider, connect);
    {
        const QSqlDatabase db = conn->database();
        // The layout is chosen by whether INI exists in this file, not by gblnUseINIFile.
        writeSettingsGroup(db, !hasTable(db, "INI"), values, INISaveGroup::Connection, 0);
    }
    conn->close();
}

modOpenControlDB::Hooks& modOpenControlDB::hooks()
{
    return s_hooks;
}

// Returns hooks, connection and every global of this file to their startup state; the registration
// below hands it to the module registry's reset.
void modOpenControlDB::reset()
{
    s_hooks = {};
    if (gdbControl)
        gdbControl->close();
    gdbControl.reset();
    gstrControlDBFile.clear();
    gblnUseINIFile = false;
    gudtINI = INISettings();
    gstrWebsite.clear();
    gstrWebName.clear();
    gstrWebsite2.clear();
    gstrWebName2.clear();
    gstrTechSupportEMail.clear();
    gstrINIFileColumns.clear();
}

MARVOLAN_REGISTER_RESET(modOpenControlDB::reset)
