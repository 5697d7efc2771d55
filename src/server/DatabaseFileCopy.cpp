#include "server/DatabaseFileCopy.h"

#include "common/AppError.h"
#include "data/JetFunctions.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int ErrCompact = 3049;

QString vacuumInto(const QString& source, const QString& destination)
{
    const QString name = "file-copy-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(source);
        // Read-only: a missing source must fail, never be created empty.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            error = db.lastError().text();
        } else if (!JetFunctions::registerOn(db)) {
            // The copy rebuilds every index: in the order the program reads them, or not at all.
            error = QStringLiteral("the database functions could not be set up");
            db.close();
        } else {
            QSqlQuery q(db);
            if (!q.prepare(QStringLiteral("VACUUM INTO ?"))) {
                error = q.lastError().text();
            } else {
                q.addBindValue(destination);
                if (!q.exec())
                    error = q.lastError().text();
            }
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

} // namespace

void DatabaseFileCopy::copy(const QString& source, const QString& destination, Existing existing)
{
    auto fail = [&](const QString& why) {
        throw AppError(ErrCompact,
                       "Cannot copy the database '" + source + "' to '" + destination + "': " + why);
    };
    if (!QFileInfo(source).isFile())
        fail(QStringLiteral("the file does not exist"));
    if (existing == Existing::Refuse) {
        const QString error = vacuumInto(source, destination);
        if (!error.isEmpty())
            fail(error);
        return;
    }
    const QFileInfo target(destination);
    const QString part = target.absolutePath() + "/." + target.fileName() + ".part-" +
                         QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString error = vacuumInto(source, part);
    if (!error.isEmpty()) {
        QFile::remove(part);
        fail(error);
    }
    // rename(2) replaces the old file in one step.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(destination).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(part);
        fail(why);
    }
}
