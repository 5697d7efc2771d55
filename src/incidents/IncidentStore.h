#pragma once

#include "data/DbConnection.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// What the incident window hands to a save: the values of its controls, already read and checked.
// A list with nothing selected is an invalid QVariant (stored as Null).
struct IncidentChange
{
    bool isNew = false;
    qint64 ticketId = 0;   // the incident changed (ignored for a new one)
    QVariantMap originals; // the row as this copy showed it; a save over a changed row is refused
    qint64 userId = 0;     // the saving user
    QDateTime now;         // the moment of the save
    QDateTime openDate;    // written for a new incident only
    QDateTime closeDate;   // invalid: none typed
    QDateTime statusDate;  // invalid: the moment of the save
    QVariant requestedBy, status, project, closeCode, poid, requestType, priority, assignedTo;
    QString fixRelease, reportedRelease; // normalised version texts
    QString description;                 // on one line
    bool isBeta = false;
    QStringList historyNotes; // entries of this save, in order
    QDateTime historyDate;
    QVariant who; // the requester the entries name
};

// Writes an incident and its history entries in one transaction: both are stored or neither is.
// Numbers of new incidents and entries are drawn inside it, as the largest plus one, and redrawn when
// another copy took them.
class IncidentStore
{
public:
    explicit IncidentStore(DbConnectionPtr connection);

    // The Tickets columns a save writes, in order, with their values.
    static QList<QPair<QString, QVariant>> rowValues(const IncidentChange& change);
    // Stores the change; returns the incident number. Throws AppError: 3197 when another copy changed or
    // deleted the row since it was shown, 3260/3168 while a row is locked, anything else unchanged. After
    // those nothing of the save is stored. A connection the server dropped is made again and the save run
    // again, unless the lookup finds it stored (its commit was on its way when the link went). When that
    // cannot be told yet, OutcomeNotKnown is thrown and `pending` keeps the save's mark: pass it back at
    // Retry (with the same change), which looks for it first and writes only when it was not stored.
    // `pending` is cleared once the outcome is known.
    qint64 save(const IncidentChange& change, WriteMark* pending = nullptr);
    // The number of the new incident a pending save was found to have stored (its mark's keys), or 0.
    static qint64 storedIncident(const WriteMark& settled);

    // A value as it is bound: dates in the storage form, everything else unchanged.
    static QVariant bindable(const QVariant& value);

private:
    DbConnectionPtr m_conn;
    // The change's UPDATE by the form of its checks (each column: not checked, Null, or compared, and
    // how): made once, so that a save builds no SQL and the connection finds its statement at once.
    QHash<quint64, QString> m_updates;
};
