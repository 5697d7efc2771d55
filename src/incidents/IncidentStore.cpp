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
        for (const auto& [column, value] : row)
            writeBinds << bindable(value);
        writeBinds << ticketId;
        // How each column is checked, two bits a column: 0 not, 1 Null, 2 compared, 3 compared as text.
        const auto dialect = m_conn->dialect();
        quint64 form = quint64(dialect) << 40;
        for (int i = 0; i < row.size(); ++i) {
            const auto found = change.originals.constFind(row.at(i).first);
            if (found == change.originals.constEnd())
                continue;
            const QVariant& original = *found;
            quint64 how = 1;
            if (!isNullValue(original)) {
                how = original.metaType().id() == QMetaType::QString ? 3 : 2;
                writeBinds << bindable(original);
            }
            form |= how << (2 * i);
        }
        auto sql = m_updates.constFind(form);
        if (sql == m_updates.constEnd()) {
            QStringList sets;
            for (const auto& [column, value] : row)
                sets << column + " = ?";
            QStringList checks{"TicketID = ?"};
            for (int i = 0; i < row.size(); ++i) {
                const QString& column = row.at(i).first;
                switch ((form >> (2 * i)) & 3) {
                case 0:
                    break;
                case 1:
                    checks << column + " IS NULL";
                    break;
                default:
                    // Exactly, byte for byte: the column's case-insensitive order would take another
                    // copy's correction of a letter's case (or accent, or trailing blank) for no change.
                    if (dialect == SqlTranslator::Dialect::SQLite)
                        checks << column + " = ? COLLATE BINARY";
                    else if (dialect == SqlTranslator::Dialect::MySQL && ((form >> (2 * i)) & 3) == 3)
                        checks << "CAST(CONVERT(" + column +
                                      " USING utf8mb4) AS BINARY) = CAST(CONVERT(? USING utf8mb4) AS BINARY)";
                    else
                        checks << column + " = ?";
                }
            }
            if (m_updates.size() >= 64) // a form is one of a few: this only bounds the list
                m_updates.clear();
            sql = m_updates.insert(form, "UPDATE Tickets SET " + sets.join(", ") + " WHERE " +
                                             checks.join(" AND "));
        }
        writeSql = *sql;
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
