#include "incidents/IncidentStore.h"

#include "common/AppError.h"
#include "common/DateText.h"
#include "incidents/IncidentDays.h"
#include "incidents/IncidentRules.h"

#include <QSqlQuery>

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
    // Only status 3 keeps a close date, a close reason and a fix release.
    const bool closed =
        c.status.isValid() && !c.status.isNull() && c.status.toInt() == IncidentRules::kClosedStatus;
    QList<QPair<QString, QVariant>> row;
    row.reserve(16);
    // The day of the save, kept as a date: the column is a date column on every engine.
    row.append({QStringLiteral("DateLastModified"), QVariant(QDateTime(c.now.date(), QTime(0, 0)))});
    row.append({QStringLiteral("ModifiedBy"), QVariant(c.userId)});
    row.append({QStringLiteral("CloseDate"),
                QVariant(closed && c.closeDate.isValid() ? c.closeDate : DateText::zeroDate())});
    row.append({QStringLiteral("RequestedBy"), c.requestedBy});
    row.append({QStringLiteral("Status"), c.status});
    row.append({QStringLiteral("Project"), c.project});
    // An empty release is stored as the empty text, never as Null.
    row.append({QStringLiteral("FixRelease"),
                QVariant(!closed || c.fixRelease.isNull() ? QStringLiteral("") : c.fixRelease)});
    row.append({QStringLiteral("ReportedRelease"),
                QVariant(c.reportedRelease.isNull() ? QStringLiteral("") : c.reportedRelease)});
    row.append({QStringLiteral("CloseCode"), closed ? c.closeCode : QVariant(IncidentRules::kNoCloseCode)});
    row.append({QStringLiteral("POID"), c.poid});
    row.append({QStringLiteral("StatusDate"), QVariant(c.statusDate.isValid() ? c.statusDate : c.now)});
    row.append({QStringLiteral("RequestType"), c.requestType});
    row.append({QStringLiteral("Priority"), c.priority});
    row.append({QStringLiteral("AssignedTo"), c.assignedTo});
    row.append({QStringLiteral("Description"), QVariant(c.description)});
    row.append({QStringLiteral("IsBeta"), QVariant(c.isBeta ? -1 : 0)});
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

qint64 IncidentStore::storedIncident(const WriteMark& settled)
{
    // A new incident's draw comes after its history entries' draw: the last key of the mark.
    return settled.stored && !settled.keys.isEmpty() ? settled.keys.last() : 0;
}

qint64 IncidentStore::save(const IncidentChange& change, WriteMark* pending)
{
    const auto row = rowValues(change);
    qint64 ticketId = change.ticketId;
    // The statements are built and prepared before the write begins: the writers' queue and the key
    // draws' place are held for running them alone.
    QString writeSql;
    QVariantList writeBinds;
    writeBinds.reserve(3 + 2 * row.size());
    if (change.isNew) {
        static const QString insertSql = [&row] {
            QStringList columns{"TicketID", "CreatedBy", "OpenDate"};
            for (const auto& [column, value] : row)
                columns << column;
            const QString marks = QStringList(QList<QString>(columns.size(), "?")).join(", ");
            return "INSERT INTO Tickets (" + columns.join(", ") + ") VALUES (" + marks + ")";
        }();
        writeBinds = {QVariant(), change.userId, bindable(change.openDate)}; // the key is drawn inside
        for (const auto& [column, value] : row)
            writeBinds << bindable(value);
        writeSql = insertSql;
    } else {
        // Optimistic: the row is written only while every column still holds what this copy showed.
        static const QString updateHead = [&row] {
            QStringList sets;
            for (const auto& [column, value] : row)
                sets << column + " = ?";
            return "UPDATE Tickets SET " + sets.join(", ") + " WHERE ";
        }();
        for (const auto& [column, value] : row)
            writeBinds << bindable(value);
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
                // Exactly, byte for byte: the column's case-insensitive order would take another copy's
                // correction of a letter's case (or accent, or trailing blank) for no change.
                if (m_conn->dialect() == SqlTranslator::Dialect::SQLite)
                    checks << column + " = ? COLLATE BINARY";
                else if (m_conn->dialect() == SqlTranslator::Dialect::MySQL &&
                         original.metaType().id() == QMetaType::QString)
                    checks << "CAST(CONVERT(" + column +
                                  " USING utf8mb4) AS BINARY) = CAST(CONVERT(? USING utf8mb4) AS BINARY)";
                else
                    checks << column + " = ?";
                writeBinds << bindable(original);
            }
        }
        writeSql = updateHead + checks.join(" AND ");
    }
    // Every save queues on the history draw before it draws an incident key: one order for all copies.
    QList<DbConnection::KeyDraw> draws;
    QList<DbConnection::KeyedRow> rows;
    int history = -1, incident = -1;
    if (!change.historyNotes.isEmpty()) {
        history = int(draws.size());
        draws << DbConnection::KeyDraw{"HistoryLog", "LogNumber", 1};
    }
    if (change.isNew) {
        incident = int(draws.size());
        draws << DbConnection::KeyDraw{"Tickets", "TicketID", 1};
        rows << DbConnection::KeyedRow{writeSql, writeBinds, {{0, incident, 0}}};
    }
    for (int i = 0; i < change.historyNotes.size(); ++i) {
        DbConnection::KeyedRow entry{kHistoryInsert,
                                     {QVariant(), change.isNew ? QVariant() : QVariant(ticketId),
                                      bindable(change.historyDate), change.historyNotes.at(i), change.who},
                                     {{0, history, i}}};
        if (change.isNew)
            entry.keys << DbConnection::KeyUse{1, incident, 0};
        rows << entry;
    }
    // A pending save is looked for first (while the server is away that says "not known yet").
    if (!pending || !pending->isSet())
        m_conn->linked(true, [&] {
            if (!change.isNew)
                m_conn->prepare(writeSql);
            if (!draws.isEmpty())
                m_conn->prepareKeyed(draws, rows);
        });
    WriteMark own;
    WriteMark* mark = pending ? pending : &own;
    const WriteOutcome outcome = m_conn->writeTransaction(
        [&] {
            // The change of an incident, which needs no key, runs before the draws take their place.
            if (!change.isNew && m_conn->execute(writeSql, writeBinds) == 0)
                throw AppError(ErrNo::ChangedByAnotherUser, "The data has been changed by another user");
            if (draws.isEmpty())
                return;
            const QList<qint64> keys = m_conn->insertKeyedAndCommit(draws, rows);
            if (incident >= 0)
                ticketId = keys.value(incident);
        },
        5, mark);
    if (outcome == WriteOutcome::StoredByEarlierSave && incident >= 0) {
        // Stored by a run whose commit went with the link: its mark holds the keys it drew.
        const qint64 found = mark->keys.value(incident);
        if (found <= 0)
            throw AppError(ErrNo::Generic, "The saved incident's number could not be read back.",
                           "IncidentStore.Save");
        ticketId = found;
    }
    mark->clear();
    return ticketId;
}
