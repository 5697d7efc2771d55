#pragma once

// A project database built in code for the import tests: the project tables (db/project) in an SQLite
// file, filled with a small set of rows or left for the test to fill.

#include "data/DatabaseSetup.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

class ProjectSource
{
public:
    explicit ProjectSource(const QString& path) : m_path(path) {}
    ~ProjectSource() { close(); }
    ProjectSource(const ProjectSource&) = delete;
    ProjectSource& operator=(const ProjectSource&) = delete;

    QString path() const { return m_path; }

    // The project tables, empty.
    void createTables()
    {
        QSqlDatabase db = open();
        DatabaseSetup::runScript(db, ":/db/project/01_tables.sql");
    }

    // The standard rows: incidents keyed by ID with their own assignees, status codes keyed by Code,
    // plain passwords, an Administrator, one- and two-word names, a Null and a padded name, text outside
    // ASCII, and an empty purchase-order table.
    void createStandard()
    {
        createTables();
        exec("INSERT INTO ClosedCodes VALUES (7, 'Rejected'), (8, 'Moved elsewhere')");
        exec("INSERT INTO HistoryLog VALUES (1, 101, '2025-04-01 10:00:00', 'Opened by the café in Zürich, "
             "東京 too', 2), (2, 102, '2025-04-02 11:30:00', 'Second note', 3)");
        exec("INSERT INTO Priorities VALUES (1, 'Now'), (2, 'Later')");
        exec("INSERT INTO Projects VALUES (5, 'Billing', NULL, '2024-01-01 00:00:00', -1)");
        exec("INSERT INTO ProjectStatus (ID, OpenDate, Status, AssignedTo, Description, Project) VALUES "
             "(101, '2025-04-01 00:00:00', 11, 3, 'First incident', 5), "
             "(102, '2025-04-02 00:00:00', 12, NULL, 'Second incident', 5), "
             "(103, '2025-04-03 00:00:00', 11, 7, 'Third incident', 5)");
        exec("INSERT INTO Releases VALUES (5, '1.00.0000', '2024-02-02 00:00:00', NULL)");
        exec("INSERT INTO RequestType VALUES (1, 'Bug', NULL)");
        exec(
            "INSERT INTO Status (Code, Description, IsClosedCode) VALUES (11, 'Fresh', 0), (12, 'Done', -1)");
        addUser(1, "boss", 2, "Administrator", "top-secret", "100");
        addUser(2, "jsmith", 4, "John Smith", "pw-john", "201");
        addUser(3, "cher", 1, "Cher", "pw-cher", "202");
        addUser(4, "ghost", 4, QVariant(), "pw-ghost", "203");
        addUser(5, "alee", 3, " Ann Lee", "", "204");
        addUser(6, "zoë", 4, "Zoë Ångström", "pässwörd", "205");
    }

    void addUser(int id, const QString& userName, int type, const QVariant& name, const QVariant& password,
                 const QString& ext)
    {
        exec("INSERT INTO UserNames (ID, UserName, UserType, Name, Password, Ext, IsActive) "
             "VALUES (?, ?, ?, ?, ?, ?, -1)",
             {id, userName, type, name, password, ext});
    }

    void exec(const QString& sql, const QVariantList& binds = {})
    {
        QSqlQuery q(open());
        q.prepare(sql);
        for (int i = 0; i < binds.size(); ++i)
            q.bindValue(i, binds.at(i));
        if (!q.exec())
            qFatal("project source: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    }

    QVariant scalar(const QString& sql)
    {
        QSqlQuery q(open());
        if (!q.exec(sql) || !q.next())
            return {};
        return q.value(0);
    }

    // Closes the builder's connection (the import opens the file itself).
    void close()
    {
        if (!QSqlDatabase::contains(connectionName()))
            return;
        QSqlDatabase::database(connectionName(), false).close();
        QSqlDatabase::removeDatabase(connectionName());
    }

    QByteArray checksum() const
    {
        QFile f(m_path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }

private:
    QString connectionName() const { return "project-source:" + m_path; }
    QSqlDatabase open()
    {
        if (QSqlDatabase::contains(connectionName()))
            return QSqlDatabase::database(connectionName());
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connectionName());
        db.setDatabaseName(m_path);
        if (!db.open())
            qFatal("project source: %s", qPrintable(db.lastError().text()));
        return db;
    }

    QString m_path;
};
