#include "incidents/IncidentStore.h"

#include "common/AppError.h"
#include "common/DateText.h"
#include "incidents/IncidentDays.h"
#include "incidents/IncidentRules.h"

IncidentStore::IncidentStore(DbConnectionPtr connection) : m_conn(std::move(connection)) {}

QVariant IncidentStore::bindable(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        return dt.isValid() ? QVariant(DateText::toStorage(dt)) : QVariant();
    }
    if (value.metaType().id() == QMetaType::QDate)
        return DateText::toStorage(value.toDate());
    return value;
}

QList<QPair<QString, QVariant>> IncidentStore::rowValues(const IncidentChange& c)
{
    QList<QPair<QString, QVariant>> row;
    // The day of the save, kept as a date: the column is a date column on every engine.
    row << qMakePair(QString("DateLastModified"), QVariant(QDateTime(c.now.date(), QTime(0, 0))));
    row << qMakePair(QString("ModifiedBy"), QVariant(c.userId));
    row << qMakePair(QString("CloseDate"),
                     QVariant(c.closeDate.isValid() ? c.closeDate : DateText::zeroDate()));
    row << qMakePair(QString("RequestedBy"), c.requestedBy);
    row << qMakePair(QString("Status"), c.status);
    row << qMakePair(QString("Project"), c.project);
    // An empty release is stored as the empty text, never as Null.
    row << qMakePair(QString("FixRelease"),
                     QVariant(c.fixRelease.isNull() ? QStringLiteral("") : c.fixRelease));
    row << qMakePair(QString("ReportedRelease"),
                     QVariant(c.reportedRelease.isNull() ? QStringLiteral("") : c.reportedRelease));
    row << qMakePair(QString("CloseCode"), c.closeCode);
    row << qMakePair(QString("POID"), c.poid);
    row << qMakePair(QString("StatusDate"), QVariant(c.statusDate.isValid() ? c.statusDate : c.now));
    row << qMakePair(QString("RequestType"), c.requestType);
    row << qMakePair(QString("Priority"), c.priority);
    row << qMakePair(QString("AssignedTo"), c.assignedTo);
    row << qMakePair(QString("Description"), QVariant(c.description));
    row << qMakePair(QString("IsBeta"), QVariant(c.isBeta ? -1 : 0));

    // Only status 3 keeps a close date, a close reason and a fix release.
    const bool closed =
        c.status.isValid() && !c.status.isNull() && c.status.toInt() == IncidentRules::kClosedStatus;
    if (!closed) {
        for (auto& [column, value] : row) {
            if (column == "FixRelease")
                value = QStringLiteral("");
            else if (column == "CloseDate")
                value = DateText::zeroDate();
            else if (column == "CloseCode")
                value = IncidentRules::kNoCloseCode;
        }
    }
    return row;
}

namespace {
const QString kHistoryInsert =
    QStringLiteral("INSERT INTO HistoryLog (LogNumber, ID, [Date], Notes, Who) VALUES (?, ?, ?, ?, ?)");

// The original value as the row held it, in the form it is compared in.
bool isNullValue(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}
} // namespace

qint64 IncidentStore::save(const IncidentChange& change)
{
    const auto row = rowValues(change);
    qint64 ticketId = change.ticketId;
    qint64 firstEntry = 0;
    // The link went while the commit was on its way: the save is stored when its first entry is there
    // (entries and incident are one transaction), or, without entries, when the row holds what it wrote.
    const auto landed = [&] {
        if (!change.historyNotes.isEmpty())
            return m_conn
                       ->scalar(
                           "SELECT COUNT(*) FROM HistoryLog WHERE LogNumber = ? AND ID = ? AND Notes = ?",
                           {firstEntry, ticketId, change.historyNotes.constFirst()})
                       .toInt() > 0;
        QStringList checks{"TicketID = ?"};
        QVariantList binds{ticketId};
        for (const auto& [column, value] : row) {
            if (isNullValue(value)) {
                checks << column + " IS NULL";
            } else {
                checks << column + " = ?";
                binds << bindable(value);
            }
        }
        return m_conn->scalar("SELECT COUNT(*) FROM Tickets WHERE " + checks.join(" AND "), binds).toInt() >
               0;
    };
    // The statements are built and prepared before the write begins: the writers' queue and the key
    // draws' place are held for running them alone.
    QString writeSql;
    QVariantList writeBinds;
    if (change.isNew) {
        QStringList columns{"TicketID", "CreatedBy", "OpenDate"};
        writeBinds = {QVariant(), change.userId, bindable(change.openDate)}; // the key is drawn inside
        for (const auto& [column, value] : row) {
            columns << column;
            writeBinds << bindable(value);
        }
        const QString marks = QStringList(QList<QString>(columns.size(), "?")).join(", ");
        writeSql = "INSERT INTO Tickets (" + columns.join(", ") + ") VALUES (" + marks + ")";
    } else {
        // Optimistic: the row is written only while every column still holds what this copy showed.
        QStringList sets;
        for (const auto& [column, value] : row) {
            sets << column + " = ?";
            writeBinds << bindable(value);
        }
        QStringList checks{"TicketID = ?"};
        writeBinds << ticketId;
        for (const auto& [column, value] : row) {
            Q_UNUSED(value);
            if (!change.originals.contains(column))
                continue;
            const QVariant original = change.originals.value(column);
            if (isNullValue(original)) {
                checks << column + " IS NULL";
            } else {
                checks << column + " = ?";
                writeBinds << bindable(original);
            }
        }
        writeSql = "UPDATE Tickets SET " + sets.join(", ") + " WHERE " + checks.join(" AND ");
    }
    m_conn->linked(true, [&] {
        m_conn->prepare(writeSql);
        if (!change.historyNotes.isEmpty()) {
            m_conn->prepare(kHistoryInsert);
            m_conn->prepareKeyDraw("HistoryLog", "LogNumber");
        }
        if (change.isNew)
            m_conn->prepareKeyDraw("Tickets", "TicketID");
    });
    m_conn->writeTransaction(
        [&] {
            // The key draws hold their place among the copies until the commit: the change of an incident,
            // which needs no key, runs first. Every save queues on the history draw before it draws an
            // incident key: one order for all copies.
            if (!change.isNew && m_conn->execute(writeSql, writeBinds) == 0)
                throw AppError(ErrNo::ChangedByAnotherUser, "The data has been changed by another user");
            firstEntry = change.historyNotes.isEmpty() ? 0 : m_conn->drawKey("HistoryLog", "LogNumber", 1);
            if (change.isNew) {
                ticketId = m_conn->drawKey("Tickets", "TicketID", 1);
                QVariantList binds = writeBinds;
                binds[0] = ticketId;
                m_conn->execute(writeSql, binds);
            }
            insertHistory(change, ticketId, firstEntry);
        },
        5, landed);
    return ticketId;
}

void IncidentStore::insertHistory(const IncidentChange& change, qint64 ticketId, qint64 logNumber)
{
    for (const QString& note : change.historyNotes)
        m_conn->execute(kHistoryInsert,
                        {logNumber++, ticketId, bindable(change.historyDate), note, change.who});
}
