#pragma once

#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>

// Files of the server tests: small files written and read back, and the version row of a database file.
namespace ServerFiles {

inline bool write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A column of the INIFile row of a database file, read through a connection of its own.
inline QString settingOf(const QString& file, const QString& column)
{
    QString v;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "version-check");
        db.setDatabaseName(file);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open())
            v = sqlScalar(db, "SELECT " + column + " FROM INIFile").toString();
        db.close();
    }
    QSqlDatabase::removeDatabase("version-check");
    return v;
}

inline QString versionOf(const QString& file)
{
    return settingOf(file, "Version");
}

} // namespace ServerFiles
