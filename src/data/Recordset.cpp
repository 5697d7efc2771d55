#include "data/Recordset.h"

#include "common/DateText.h"
#include "data/JetFunctions.h"
#include "data/SqlTranslator.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlRecord>
#include <algorithm>
#include <limits>
#include <mutex>
#include <sqlite3.h>
#include <vector>

namespace {

constexpr int RecordDeleted = 3167;
constexpr int ItemNotFound = 3265;
constexpr int NotUpdatable = 3027;
constexpr int InvalidArgument = 3001;

[[noreturn]] void fail(int number, const QString& text, const char* where)
{
    throw AppError(number, text, QString::fromLatin1(where));
}

// A table's columns as the server lists them, in order, and (keyOnly) only its primary key's. Asked in
// SQL: a driver's catalogue call can miss them (QODBC through MariaDB Connector/ODBC finds none). The
// server keeps table names in lower case (lower_case_table_names = 1, checked at connect).
QStringList serverColumns(DbConnection& conn, const QString& table, bool keyOnly)
{
    const QString sql =
        keyOnly
            ? QStringLiteral("SELECT COLUMN_NAME FROM information_schema.KEY_COLUMN_USAGE WHERE "
                             "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? AND CONSTRAINT_NAME = 'PRIMARY' "
                             "ORDER BY ORDINAL_POSITION")
            : QStringLiteral("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE "
                             "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION");
    QStringList columns;
    conn.linked(true, [&] {
        columns.clear();
        auto q = conn.statement(sql);
        conn.run(*q, {table.toLower()}, QStringLiteral("Recordset.Open"));
        while (q->next())
            columns << q->value(0).toString();
        q->finish();
    });
    return columns;
}

// The columns of the table's primary key; empty for a table without one.
QStringList primaryKeyOf(DbConnection& conn, const QString& table)
{
    if (conn.dialect() == SqlTranslator::Dialect::MySQL)
        return serverColumns(conn, table, true);
    const QSqlIndex pk = conn.database().primaryIndex(table);
    QStringList columns;
    for (int i = 0; i < pk.count(); ++i)
        columns << pk.fieldName(i);
    return columns;
}

QString bareName(QString n)
{
    n = n.trimmed();
    if (n.startsWith(u'[') && n.endsWith(u']'))
        n = n.mid(1, n.size() - 2);
    return n;
}

// The storage of the last long key list given up, kept for the next one.
struct Spare
{
    static constexpr size_t kWorthKeeping = 65536;
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<qint64>& ints()
    {
        static std::vector<qint64> v;
        return v;
    }
    static std::vector<quint8>& types()
    {
        static std::vector<quint8> v;
        return v;
    }
    static void keep(std::vector<qint64>& i, std::vector<quint8>& t)
    {
        if (i.capacity() < kWorthKeeping)
            return;
        std::lock_guard<std::mutex> guard(mutex());
        if (i.capacity() <= ints().capacity())
            return;
        i.clear();
        t.clear();
        ints().swap(i);
        types().swap(t);
    }
    static void take(std::vector<qint64>& i, std::vector<quint8>& t)
    {
        std::lock_guard<std::mutex> guard(mutex());
        i.swap(ints());
        t.swap(types());
    }
};

// A Keyset's keys. Integer keys (the usual case) are kept as plain numbers with their type, 9 bytes
// each instead of a QVariant's 32; any other key turns the list into one of QVariants. A key reads back
// as the QVariant it was given.
class KeyList
{
public:
    KeyList() = default;
    KeyList(const KeyList&) = delete;
    KeyList& operator=(const KeyList&) = delete;
    ~KeyList() { clear(); }
    int size() const { return int(m_compact ? m_ints.size() : m_other.size()); }
    void clear()
    {
        Spare::keep(m_ints, m_types);
        m_ints = {};
        m_types = {};
        m_other = {};
        m_compact = true;
        m_slots = {};
    }
    void reserve(int n)
    {
        if (m_compact) {
            m_ints.reserve(size_t(n));
            m_types.reserve(size_t(n));
        }
    }
    // Takes the storage a long list left behind, so that a set read again (or a window opened again)
    // fills memory the process already has instead of asking the system for it page by page.
    void reuseStorage()
    {
        if (m_compact && m_ints.capacity() == 0)
            Spare::take(m_ints, m_types);
    }
    QVariant at(int i) const
    {
        if (!m_compact)
            return m_other.at(i);
        const qint64 v = m_ints[size_t(i)];
        switch (m_types[size_t(i)]) {
        case QMetaType::Int:
            return QVariant(int(v));
        case QMetaType::UInt:
            return QVariant(uint(v));
        case QMetaType::ULongLong:
            return QVariant(qulonglong(v));
        default:
            return QVariant(qlonglong(v));
        }
    }
    void append(const QVariant& key)
    {
        if (fits(key)) {
            m_ints.push_back(key.toLongLong());
            m_types.push_back(quint8(key.typeId()));
            if (!m_slots.empty()) {
                if (m_ints.size() * 2 > m_slots.size())
                    m_slots = {}; // built again, larger, at the next look-up
                else
                    place(int(m_ints.size()) - 1);
            }
        } else {
            m_other.push_back(key);
        }
    }
    // An integer key as the SQLite driver reads it (a 64-bit number), without making a QVariant of it.
    void appendInteger(qint64 key)
    {
        if (!m_compact)
            return void(m_other.push_back(QVariant(qlonglong(key))));
        m_ints.push_back(key);
        m_types.push_back(quint8(QMetaType::LongLong));
        if (!m_slots.empty()) {
            if (m_ints.size() * 2 > m_slots.size())
                m_slots = {};
            else
                place(int(m_ints.size()) - 1);
        }
    }
    void set(int i, const QVariant& key)
    {
        m_slots = {};
        if (fits(key)) {
            m_ints[size_t(i)] = key.toLongLong();
            m_types[size_t(i)] = quint8(key.typeId());
        } else {
            m_other[i] = key;
        }
    }
    void removeAt(int i)
    {
        m_slots = {};
        if (m_compact) {
            m_ints.erase(m_ints.begin() + i);
            m_types.erase(m_types.begin() + i);
        } else {
            m_other.removeAt(i);
        }
    }
    // Keys compare by value whatever numeric type the engine read them as, or else by their text.
    int indexOf(const QVariant& key) const
    {
        const QString text = key.toString();
        const int type = key.typeId();
        if (m_compact && (isInteger(type) || type == QMetaType::QString)) {
            // an integer key equals only the number its text spells
            bool ok = false;
            const qint64 wanted = text.toLongLong(&ok);
            if (!ok || QString::number(wanted) != text)
                return -1;
            if (m_ints.size() < kIndexFrom) {
                const auto it = std::find(m_ints.begin(), m_ints.end(), wanted);
                return it == m_ints.end() ? -1 : int(it - m_ints.begin());
            }
            if (m_slots.empty())
                buildIndex();
            const size_t mask = m_slots.size() - 1;
            for (size_t h = slotOf(wanted);; h = (h + 1) & mask) {
                const int p = m_slots[h];
                if (p == 0)
                    return -1;
                if (m_ints[size_t(p - 1)] == wanted)
                    return p - 1;
            }
        }
        for (int i = 0; i < size(); ++i) {
            const QVariant k = at(i);
            if (k == key || (k.toString() == text && !text.isEmpty()))
                return i;
        }
        return -1;
    }

private:
    static bool isInteger(int type)
    {
        return type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt ||
               type == QMetaType::ULongLong;
    }
    // Whether the key can be kept as a number; turns the list into QVariants when it cannot.
    bool fits(const QVariant& key)
    {
        if (!m_compact)
            return false;
        const int type = key.typeId();
        if (isInteger(type) && (type != QMetaType::ULongLong ||
                                key.toULongLong() <= quint64(std::numeric_limits<qint64>::max())))
            return true;
        QVector<QVariant> all;
        all.reserve(qsizetype(m_ints.size()) + 1);
        for (int i = 0; i < size(); ++i)
            all.push_back(at(i));
        clear();
        m_other = std::move(all);
        m_compact = false;
        return false;
    }

    // A long list finds a key's position through a table of positions (open addressing, at most half
    // full) built at its first look-up, instead of walking a million keys for every Find or bookmark.
    static constexpr size_t kIndexFrom = 1024;
    size_t slotOf(qint64 key) const { return size_t((quint64(key) * 0x9E3779B97F4A7C15ULL) >> m_shift); }
    void place(int pos) const
    {
        const size_t mask = m_slots.size() - 1;
        size_t h = slotOf(m_ints[size_t(pos)]);
        while (m_slots[h] != 0) // a key met twice keeps its first position: that one is found first
            h = (h + 1) & mask;
        m_slots[h] = pos + 1;
    }
    void buildIndex() const
    {
        int bits = 4;
        while ((size_t(1) << bits) < m_ints.size() * 2 + 2)
            ++bits;
        m_shift = 64 - bits;
        m_slots.assign(size_t(1) << bits, 0);
        for (size_t i = 0; i < m_ints.size(); ++i)
            place(int(i));
    }

    bool m_compact = true;
    mutable std::vector<int> m_slots; // position + 1 of each key, 0 = empty
    mutable int m_shift = 60;
    std::vector<qint64> m_ints;
    std::vector<quint8> m_types; // each key's QMetaType (all integer types have ids below 256)
    QVector<QVariant> m_other;
};

// SQLite: a set's integer keys read straight from the engine, without the driver's row of QVariants for
// each key, which on a large set costs more than the read itself. False, with `keys` empty, when a key is
// no integer (the caller then reads through the driver). An engine error is thrown as the driver's
// would be, once: a read that waited out the busy time-out is not run again.
bool readIntegerKeys(DbConnection& connection, const QString& engineSql, KeyList& keys)
{
    sqlite3* h = JetFunctions::sqliteHandle(connection.database());
    if (!h)
        return false;
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = engineSql.toUtf8();
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(h, sql.constData(), int(sql.size()), &st, &tail);
    // a second statement after the first is the driver's to refuse
    if (rc == SQLITE_OK && tail && !QByteArray(tail).trimmed().isEmpty()) {
        sqlite3_finalize(st);
        return false;
    }
    bool integers = st && sqlite3_column_count(st) == 1;
    if (rc == SQLITE_OK && integers) {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            sqlite3_value* key = sqlite3_column_value(st, 0);
            if (sqlite3_value_type(key) != SQLITE_INTEGER) {
                integers = false;
                break;
            }
            keys.appendInteger(sqlite3_value_int64(key));
        }
    }
    const QString why = QString::fromUtf8(sqlite3_errmsg(h));
    sqlite3_finalize(st); // the read ends here: an open SQLite read would block other copies' writes
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        keys.clear();
        throw connection.errorOf(QSqlError(QStringLiteral("Unable to fetch row"), why,
                                           QSqlError::StatementError, QString::number(rc)),
                                 QStringLiteral("Recordset.Open"));
    }
    if (!integers) {
        keys.clear();
        return false;
    }
    return true;
}

} // namespace

struct Recordset::Impl
{
    DbConnectionPtr conn;
    quint64 serial = 0;
    bool open = false;
    QString jetSql;
    QVariantList binds;
    CursorType cursor = Static;
    LockType lock = ReadOnly;
    bool keyset = false;

    QString table;          // the table written by AddNew/Update/Delete; empty: not updatable
    QString keyColumn;      // its one key column; empty: rows are found by all their values
    QStringList primaryKey; // the columns of the table's primary key, one or several
    QStringList fields;
    QHash<QString, int> fieldIndex;    // lower-case name → index
    QHash<QString, int> fieldExact;    // name as the database spells it → index
    QVector<bool> textual;             // the field holds text (compared byte for byte in a guard)
    QVector<bool> ownColumns;          // the fields that are columns of `table` (guards of a delete)
    QHash<quint64, QString> updateSql; // changed columns → the guarded UPDATE
    QString rowSql;                    // engine SQL reading one row by key
    SqlTranslator::SelectShape shape;  // of the query the set was opened with (Jet form)

    // Static: every row with its key. Keyset: the keys; the current row is read when needed.
    QVector<QVector<QVariant>> rows;
    KeyList keys;
    QVector<QVariant> current;
    int currentFor = -2; // the position `current` was read for
    bool currentMissing = false;

    int pos = -1; // -1 BOF, count() EOF
    // A static row changed by an update inside a write transaction not committed yet: the row as read,
    // for a rerun of the write to guard against (the transaction's commits counted when it ran).
    int unsavedPos = -1;
    QVector<QVariant> unsavedRead;
    quint64 unsavedCommits = 0;
    // A row added inside a write transaction not committed yet: a rerun of that write adds it again, so
    // the first one leaves the set (the transaction's commits counted when it was added).
    QVariant unsavedNewKey;
    quint64 unsavedNewCommits = 0;
    QVector<QVariant> written; // the row as the last AddNew or Update wrote it
    bool onDeleted = false;

    enum class Edit { None, Change, New };
    Edit edit = Edit::None;
    QVector<QVariant> buffer;
    QVector<bool> changed;

    int count() const { return keyset ? int(keys.size()) : int(rows.size()); }
    bool alive() const { return open && conn && conn->isOpen() && conn->serial() == serial; }
    void check(const char* where) const
    {
        if (!alive())
            fail(ErrNo::ObjectClosed, QStringLiteral("Operation is not allowed when the object is closed."),
                 where);
    }
    bool onRow() const { return !onDeleted && pos >= 0 && pos < count(); }
    void needRow(const char* where) const
    {
        if (onDeleted)
            fail(RecordDeleted, QStringLiteral("Record is deleted."), where);
        if (!onRow())
            fail(ErrNo::NoCurrentRecord,
                 QStringLiteral("Either BOF or EOF is True, or the current record has been "
                                "deleted. Requested operation requires a current record."),
                 where);
    }
    int indexOf(const QString& name, const char* where) const
    {
        // names are mostly written as the database spells them: try that before folding the case
        if (const auto exact = fieldExact.constFind(name); exact != fieldExact.constEnd())
            return *exact;
        const auto it = fieldIndex.constFind(bareName(name).toLower());
        if (it == fieldIndex.constEnd())
            fail(ItemNotFound,
                 QStringLiteral("Item '%1' cannot be found in the collection corresponding to the "
                                "requested name or ordinal.")
                     .arg(name),
                 where);
        return *it;
    }
    QVariant keyAt(int i) const { return keyset ? keys.at(i) : rows.at(i).value(fields.size()); }
    // Keys compare by value whatever numeric type the engine read them as.
    int indexOfKey(const QVariant& key) const
    {
        if (keyset)
            return keys.indexOf(key);
        for (int i = 0; i < count(); ++i) {
            const QVariant k = keyAt(i);
            if (k == key || (k.toString() == key.toString() && !key.toString().isEmpty()))
                return i;
        }
        return -1;
    }

    // The current row's stored values (engine form).
    const QVector<QVariant>& row(const char* where)
    {
        needRow(where);
        if (!keyset)
            return rows.at(pos);
        if (currentFor != pos) {
            current = readByKey(keys.at(pos));
            currentMissing = current.isEmpty();
            currentFor = pos;
        }
        if (currentMissing)
            fail(RecordDeleted, QStringLiteral("Record is deleted."), where);
        return current;
    }

    QVector<QVariant> readByKey(const QVariant& key)
    {
        QVector<QVariant> values;
        conn->linked(true, [&] {
            auto q = conn->statement(rowSql);
            conn->run(*q, {key}, "Recordset.Read");
            if (q->next()) {
                const int n = int(fields.size());
                values.reserve(n + 1);
                for (int i = 0; i < n; ++i)
                    values << q->value(i);
                values << key;
            }
            q->finish();
        });
        return values;
    }

    void setFields(const QSqlRecord& rec, int skip)
    {
        fields.clear();
        fieldIndex.clear();
        fieldExact.clear();
        textual.clear();
        ownColumns.clear();
        updateSql.clear();
        for (int i = skip; i < rec.count(); ++i) {
            fields << rec.fieldName(i);
            textual << (rec.field(i).metaType().id() == QMetaType::QString);
            if (!fieldIndex.contains(rec.fieldName(i).toLower())) { // the first of two equal names wins
                fieldIndex.insert(rec.fieldName(i).toLower(), i - skip);
                fieldExact.insert(rec.fieldName(i), i - skip);
            }
        }
    }

    // A guard's test that the field still holds a value, Null equal to Null. Texts compare exactly, byte
    // for byte: never by the column's case- and accent-insensitive order, nor with trailing blanks padded,
    // or another copy's correction of a letter's case would read as no change and be overwritten.
    QString nullSafeEquals(int field) const
    {
        const QString column = conn->quoteName(fields.at(field));
        switch (conn->dialect()) {
        case SqlTranslator::Dialect::MySQL:
            // both sides as utf8mb4 bytes, whatever the column's and the link's character sets
            if (textual.value(field))
                return QStringLiteral("CAST(CONVERT(%1 USING utf8mb4) AS BINARY) <=> "
                                      "CAST(CONVERT(? USING utf8mb4) AS BINARY)")
                    .arg(column);
            return column + QStringLiteral(" <=> ?");
        case SqlTranslator::Dialect::SQLite:
            // the right operand's collation wins over the column's own
            return column + QStringLiteral(" IS ? COLLATE BINARY");
        default:
            return QStringLiteral("(%1 = ? OR (%1 IS NULL AND ? IS NULL))").arg(column);
        }
    }
    void bindNullSafe(QVariantList& binds, const QVariant& v) const
    {
        binds << v;
        if (conn->dialect() == SqlTranslator::Dialect::Generic)
            binds << v;
    }
    // The binds of whereRow alone, in the same order.
    void whereBinds(const QVector<QVariant>& orig, const QVariant& key, QVariantList& binds,
                    const QVector<bool>* onlyChanged) const
    {
        if (!keyColumn.isEmpty())
            binds << key;
        for (int i = 0; i < fields.size(); ++i) {
            const bool guard = keyColumn.isEmpty() ? true : (onlyChanged && onlyChanged->at(i));
            if (!guard || (!keyColumn.isEmpty() && fields.at(i).compare(keyColumn, Qt::CaseInsensitive) == 0))
                continue;
            bindNullSafe(binds, orig.at(i));
        }
    }
    // WHERE text and binds that find the stored row `orig`.
    QString whereRow(const QVector<QVariant>& orig, const QVariant& key, QVariantList& binds,
                     const QVector<bool>* onlyChanged) const
    {
        QStringList parts;
        if (!keyColumn.isEmpty()) {
            parts << conn->quoteName(keyColumn) + QStringLiteral(" = ?");
            binds << key;
        }
        for (int i = 0; i < fields.size(); ++i) {
            const bool guard = keyColumn.isEmpty() ? true : (onlyChanged && onlyChanged->at(i));
            if (!guard || (!keyColumn.isEmpty() && fields.at(i).compare(keyColumn, Qt::CaseInsensitive) == 0))
                continue;
            parts << nullSafeEquals(i);
            bindNullSafe(binds, orig.at(i));
        }
        return parts.join(QStringLiteral(" AND "));
    }
    // A set without a key column whose fields hold every column of the table's primary key (of several
    // columns): a row is found by those.
    bool rowsFoundByKeyColumns() const
    {
        if (!keyColumn.isEmpty() || primaryKey.isEmpty())
            return false;
        for (const QString& column : primaryKey)
            if (!fieldIndex.contains(column.toLower()))
                return false;
        return true;
    }
    // Whether the table still holds a row under the primary key of `orig` (compared as the key's own
    // columns compare), whatever its other values.
    bool storedUnderKeyOf(const QVector<QVariant>& orig)
    {
        bool found = false;
        conn->linked(true, [&] {
            QStringList parts;
            QVariantList binds;
            for (const QString& column : primaryKey) {
                parts << conn->quoteName(column) + QStringLiteral(" = ?");
                binds << orig.at(fieldIndex.value(column.toLower()));
            }
            auto q = conn->statement(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2")
                                         .arg(conn->quoteName(table), parts.join(QStringLiteral(" AND "))));
            conn->run(*q, binds, "Recordset.Read");
            found = q->next() && q->value(0).toLongLong() > 0;
            q->finish();
        });
        return found;
    }
    // Which fields are the table's own columns (a field of the select list may be an expression); read
    // once per set of fields.
    const QVector<bool>& tableColumns()
    {
        if (ownColumns.size() != fields.size()) {
            QStringList columns;
            if (conn->dialect() == SqlTranslator::Dialect::MySQL) {
                columns = serverColumns(*conn, table, false);
            } else {
                QSqlRecord rec;
                conn->linked(true, [&] { rec = conn->database().record(table); });
                for (int i = 0; i < rec.count(); ++i)
                    columns << rec.fieldName(i);
            }
            ownColumns = QVector<bool>(fields.size(), false);
            for (int i = 0; i < fields.size(); ++i)
                ownColumns[i] = columns.contains(fields.at(i), Qt::CaseInsensitive);
        }
        return ownColumns;
    }
};

Recordset::Recordset() : d(std::make_unique<Impl>()) {}
Recordset::~Recordset() = default;
Recordset::Recordset(Recordset&&) noexcept = default;
Recordset& Recordset::operator=(Recordset&&) noexcept = default;

void Recordset::open(const QString& jetSql, const DbConnectionPtr& connection, CursorType cursor,
                     LockType lock, const QVariantList& binds)
{
    if (!connection || !connection->isOpen())
        fail(ErrNo::ObjectClosed, QStringLiteral("Operation is not allowed when the object is closed."),
             "Recordset.Open");
    connection->ensureLink(); // the table's key is read from the server below
    close();
    Impl& s = *d;
    s.conn = connection;
    s.serial = connection->serial();
    s.jetSql = jetSql;
    s.binds = binds;
    s.cursor = cursor;
    s.lock = lock;

    // "SELECT * FROM INIFile" and a bare table name both open the table
    QString sql = jetSql.trimmed();
    if (SqlTranslator::isPlainName(bareName(sql)))
        sql = QStringLiteral("SELECT * FROM ") + sql;
    const SqlTranslator::SelectShape shape = SqlTranslator::selectShape(sql);
    s.shape = shape;
    s.table.clear();
    s.keyColumn.clear();
    s.primaryKey.clear();
    if (shape.isSelect && shape.singleTable && SqlTranslator::isPlainName(shape.table)) {
        s.table = shape.table;
        s.primaryKey = primaryKeyOf(*connection, shape.table);
        if (s.primaryKey.size() == 1)
            s.keyColumn = s.primaryKey.first();
    }
    const bool keyed = !s.keyColumn.isEmpty();
    const QString keyRef = s.table + u'.' + s.keyColumn;
    const QString list =
        shape.selectList == QLatin1String("*") ? s.table + QStringLiteral(".*") : shape.selectList;
    s.keyset = cursor == Keyset && keyed;
    if (keyed)
        s.rowSql =
            connection->translate(QStringLiteral("SELECT ") + list + QStringLiteral(" FROM ") + s.table +
                                  QStringLiteral(" WHERE ") + s.keyColumn + QStringLiteral(" = ?"));

    // The statement is read to its end at once: an open SQLite read would block every other copy's writes.
    // A link the server dropped is made again and the read run once more.
    connection->linked(true, [&] {
        s.keys.clear();
        s.rows.clear();
        QSqlQuery q(connection->database());
        q.setForwardOnly(true);
        const QString runSql = s.keyset ? QStringLiteral("SELECT ") + keyRef + u' ' + shape.fromTail
                               : keyed
                                   ? QStringLiteral("SELECT ") + list + u',' + keyRef + u' ' + shape.fromTail
                                   : sql;
        const QString engineSql = connection->translate(runSql);
        if (s.keyset)
            s.keys.reuseStorage();
        const bool direct = s.keyset && binds.isEmpty() &&
                            connection->dialect() == SqlTranslator::Dialect::SQLite &&
                            readIntegerKeys(*connection, engineSql, s.keys);
        if (!direct) {
            if (!q.prepare(engineSql))
                throw connection->errorOf(q.lastError(), QStringLiteral("Recordset.Open"));
            connection->run(q, binds, QStringLiteral("Recordset.Open"));
        }
        if (s.keyset) {
            if (!direct) {
                s.keys.reuseStorage();
                if (const int n = q.size(); n > 0)
                    s.keys.reserve(n);
                while (q.next())
                    s.keys.append(q.value(0));
                q.finish();
                q.clear(); // the engine's copy of the keys goes now, not when the set closes
            }
            auto rq = connection->statement(s.rowSql);
            connection->run(*rq, {QVariant()}, QStringLiteral("Recordset.Open"));
            s.setFields(rq->record(), 0);
            rq->finish();
        } else {
            s.setFields(q.record(), 0);
            const int n = int(q.record().count());
            if (keyed) { // the key rides as the last value of each row
                s.fields.removeLast();
                s.fieldIndex.removeIf([n](const auto& it) { return it.value() == n - 1; });
                s.fieldExact.removeIf([n](const auto& it) { return it.value() == n - 1; });
            }
            while (q.next()) {
                QVector<QVariant> r;
                r.reserve(n + 1);
                for (int i = 0; i < n; ++i)
                    r << q.value(i);
                if (!keyed)
                    r << QVariant(qlonglong(s.rows.size())); // a bookmark of its own
                s.rows << r;
            }
            q.finish();
        }
    });
    s.open = true;
    s.pos = s.count() > 0 ? 0 : -1;
    if (s.count() == 0)
        s.pos = 0; // BOF and EOF together
}

void Recordset::close()
{
    d = std::make_unique<Impl>();
}

bool Recordset::isOpen() const
{
    return d && d->alive();
}

void Recordset::requery()
{
    d->check("Recordset.Requery");
    const QString sql = d->jetSql;
    const DbConnectionPtr conn = d->conn;
    const QVariantList binds = d->binds;
    // What the set's last write left stays with it: the row as written, and a row added by a write not
    // committed yet (it leaves the rows read now before that write runs again).
    QVector<QVariant> written = std::move(d->written);
    const QVariant unsavedNewKey = d->unsavedNewKey;
    const quint64 unsavedNewCommits = d->unsavedNewCommits;
    open(sql, conn, d->cursor, d->lock, binds);
    d->written = std::move(written);
    d->unsavedNewKey = unsavedNewKey;
    d->unsavedNewCommits = unsavedNewCommits;
}

bool Recordset::BOF() const
{
    d->check("Recordset.BOF");
    if (d->onDeleted)
        return false;
    return d->pos < 0 || d->count() == 0;
}

bool Recordset::EOF() const
{
    d->check("Recordset.EOF");
    if (d->onDeleted)
        return false;
    return d->pos >= d->count();
}

namespace {
void saveEditBeforeMove(Recordset& rs)
{
    // moving off a row saves its pending change, as the recordset the program was written for did
    if (rs.editPending())
        rs.update();
}
} // namespace

void Recordset::moveFirst()
{
    d->check("Recordset.MoveFirst");
    saveEditBeforeMove(*this);
    d->onDeleted = false;
    d->pos = 0;
}

void Recordset::moveLast()
{
    d->check("Recordset.MoveLast");
    saveEditBeforeMove(*this);
    d->onDeleted = false;
    d->pos = d->count() > 0 ? d->count() - 1 : 0;
}

void Recordset::moveNext()
{
    d->check("Recordset.MoveNext");
    if (d->onDeleted) { // the row after the deleted one already stands at its place
        d->onDeleted = false;
        return;
    }
    if (EOF())
        fail(ErrNo::NoCurrentRecord,
             QStringLiteral("Either BOF or EOF is True, or the current record has been "
                            "deleted. Requested operation requires a current record."),
             "Recordset.MoveNext");
    saveEditBeforeMove(*this);
    ++d->pos;
}

void Recordset::movePrevious()
{
    d->check("Recordset.MovePrevious");
    if (d->onDeleted) {
        d->onDeleted = false;
        d->pos = qMax(-1, d->pos - 1);
        return;
    }
    if (BOF())
        fail(ErrNo::NoCurrentRecord,
             QStringLiteral("Either BOF or EOF is True, or the current record has been "
                            "deleted. Requested operation requires a current record."),
             "Recordset.MovePrevious");
    saveEditBeforeMove(*this);
    --d->pos;
    if (d->count() == 0)
        d->pos = 0;
}

int Recordset::recordCount() const
{
    d->check("Recordset.RecordCount");
    return d->count();
}

int Recordset::absolutePosition() const
{
    d->check("Recordset.AbsolutePosition");
    return d->onRow() ? d->pos + 1 : 0;
}

QVariant Recordset::bookmark() const
{
    d->check("Recordset.Bookmark");
    d->needRow("Recordset.Bookmark");
    return d->keyAt(d->pos);
}

void Recordset::appendKey(const QVariant& key)
{
    d->check("Recordset.AppendKey");
    if (!d->keyset)
        fail(3251, QStringLiteral("Operation is not supported for this type of object."),
             "Recordset.AppendKey");
    saveEditBeforeMove(*this);
    int at = d->indexOfKey(key);
    if (at < 0) {
        d->keys.append(key);
        at = int(d->keys.size()) - 1;
    }
    d->onDeleted = false;
    d->currentFor = -2;
    d->pos = at;
}

void Recordset::setBookmark(const QVariant& key)
{
    d->check("Recordset.Bookmark");
    saveEditBeforeMove(*this);
    const int i = d->indexOfKey(key);
    if (i >= 0) {
        d->onDeleted = false;
        d->pos = i;
        return;
    }
    fail(ErrNo::NoCurrentRecord, QStringLiteral("The bookmark does not name a record of this set."),
         "Recordset.Bookmark");
}

void Recordset::resync()
{
    d->check("Recordset.Resync");
    Impl& s = *d;
    s.needRow("Recordset.Resync");
    if (s.keyset) {
        s.currentFor = -2;
        s.row("Recordset.Resync");
        return;
    }
    if (s.keyColumn.isEmpty())
        return;
    const QVector<QVariant> fresh = s.readByKey(s.keyAt(s.pos));
    if (fresh.isEmpty())
        fail(RecordDeleted, QStringLiteral("Record is deleted."), "Recordset.Resync");
    s.rows[s.pos] = fresh;
}

namespace {

struct Criteria
{
    QString column;
    QString op; // = <> < > <= >= LIKE
    QVariant value;
};

Criteria parseCriteria(const QString& text)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*\\[?([A-Za-z_][A-Za-z0-9_$]*)\\]?\\s*(<=|>=|<>|=|<|>|\\bLIKE\\b)\\s*(.*?)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(text);
    if (!m.hasMatch())
        fail(InvalidArgument,
             QStringLiteral("The find criteria '%1' are not of the form: column, operator, value.").arg(text),
             "Recordset.Find");
    Criteria c;
    c.column = m.captured(1);
    c.op = m.captured(2).toUpper();
    const QString v = m.captured(3);
    if (v.size() >= 2 && (v.front() == u'\'' || v.front() == u'"') && v.back() == v.front()) {
        QString inner = v.mid(1, v.size() - 2);
        inner.replace(QString(2, v.front()), QString(v.front()));
        c.value = inner;
    } else if (v.size() >= 2 && v.front() == u'#' && v.back() == u'#') {
        const QDateTime dt = DateText::parse(v.mid(1, v.size() - 2));
        if (!dt.isValid())
            fail(InvalidArgument, QStringLiteral("'%1' is not a date.").arg(v), "Recordset.Find");
        c.value = dt;
    } else {
        bool ok = false;
        const double num = v.toDouble(&ok);
        if (!ok)
            fail(InvalidArgument,
                 QStringLiteral("The find value '%1' must be quoted text, a #date# or a number.").arg(v),
                 "Recordset.Find");
        c.value = num;
    }
    if (c.op == QLatin1String("LIKE") && c.value.typeId() != QMetaType::QString)
        c.value = c.value.toString();
    return c;
}

QRegularExpression likePattern(const QString& jetPattern)
{
    QString re;
    for (QChar ch : jetPattern) {
        if (ch == u'*' || ch == u'%')
            re += QLatin1String(".*");
        else if (ch == u'?' || ch == u'_')
            re += u'.';
        else
            re += QRegularExpression::escape(QString(ch));
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(re),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::DotMatchesEverythingOption);
}

bool matches(const QVariant& field, const Criteria& c)
{
    if (!field.isValid())
        return false; // Null matches no comparison
    if (c.op == QLatin1String("LIKE"))
        return likePattern(c.value.toString()).match(field.toString()).hasMatch();
    int cmp = 0;
    if (c.value.typeId() == QMetaType::QDateTime) {
        const QDateTime f =
            field.typeId() == QMetaType::QDateTime ? field.toDateTime() : DateText::parse(field.toString());
        if (!f.isValid())
            return false;
        const QDateTime v = c.value.toDateTime();
        cmp = f < v ? -1 : (f > v ? 1 : 0);
    } else if (c.value.typeId() == QMetaType::Double) {
        bool ok = false;
        const double f = field.toDouble(&ok);
        if (!ok)
            return false;
        const double v = c.value.toDouble();
        cmp = f < v ? -1 : (f > v ? 1 : 0);
    } else {
        cmp = QString::compare(field.toString(), c.value.toString(), Qt::CaseInsensitive);
    }
    if (c.op == QLatin1String("="))
        return cmp == 0;
    if (c.op == QLatin1String("<>"))
        return cmp != 0;
    if (c.op == QLatin1String("<"))
        return cmp < 0;
    if (c.op == QLatin1String(">"))
        return cmp > 0;
    if (c.op == QLatin1String("<="))
        return cmp <= 0;
    return cmp >= 0;
}

} // namespace

void Recordset::find(const QString& criteria, int skipRecords, bool forward)
{
    d->check("Recordset.Find");
    const Criteria c = parseCriteria(criteria);
    const int col = d->indexOf(c.column, "Recordset.Find");
    saveEditBeforeMove(*this);
    const int n = d->count();
    int start = d->pos;
    if (d->onDeleted)
        start = forward ? d->pos : d->pos - 1;
    else
        start += forward ? skipRecords : -skipRecords;
    if (forward && start < 0)
        start = 0;
    if (!forward && start >= n)
        start = n - 1;
    d->onDeleted = false;

    QSet<QString> matchingKeys;
    if (d->keyset) {
        // the set's rows are not in memory: let the database pick the matching keys
        QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 ")
                          .arg(d->conn->quoteName(d->keyColumn), d->conn->quoteName(d->table),
                               d->conn->quoteName(d->fields.at(col)));
        QVariant bind = c.value;
        if (c.op == QLatin1String("LIKE")) {
            QString p = c.value.toString();
            p.replace(u'*', u'%').replace(u'?', u'_');
            bind = p;
            sql += QStringLiteral("LIKE ?");
        } else {
            sql += c.op + QStringLiteral(" ?");
            if (c.value.typeId() == QMetaType::QString &&
                d->conn->dialect() == SqlTranslator::Dialect::SQLite)
                sql += QStringLiteral(" COLLATE ") + QLatin1String(JetFunctions::TextCollation);
        }
        d->conn->linked(true, [&] {
            matchingKeys.clear();
            auto q = d->conn->statement(sql);
            d->conn->run(*q, {bind}, QStringLiteral("Recordset.Find"));
            while (q->next())
                matchingKeys.insert(q->value(0).toString());
            q->finish();
        });
    }
    for (int i = start; forward ? i < n : i >= 0; i += forward ? 1 : -1) {
        const bool hit = d->keyset ? matchingKeys.contains(d->keys.at(i).toString())
                                   : matches(d->conn->fromEngine(d->rows.at(i).at(col)), c);
        if (hit) {
            d->pos = i;
            return;
        }
    }
    d->pos = forward ? n : -1;
    if (n == 0)
        d->pos = 0;
}

namespace {

// The column an ORDER BY sorts by first when it sorts it upwards; empty otherwise.
QString firstOrderColumn(const QString& orderBy)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*(?:\\[?[A-Za-z_][A-Za-z0-9_$]*\\]?\\s*\\.\\s*)?\\[?([A-Za-z_][A-Za-z0-9_$]*)\\]?"
                       "(?:\\s+ASC)?\\s*(?:,|$)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(orderBy);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

void Recordset::findIf(const QString& field, const std::function<bool(const QVariant&)>& test,
                       int skipRecords, const QString& atOrAfter)
{
    d->check("Recordset.Find");
    const int col = d->indexOf(field, "Recordset.Find");
    saveEditBeforeMove(*this);
    Impl& s = *d;
    const int n = s.count();
    const int start = std::max(0, s.onDeleted ? s.pos : s.pos + skipRecords);
    s.onDeleted = false;
    s.pos = n;
    if (!s.keyset) {
        for (int i = start; i < n; ++i)
            if (test(s.conn->fromEngine(s.rows.at(i).at(col))))
                return void(s.pos = i);
        return;
    }
    if (start >= n)
        return;
    const QString column = s.conn->quoteName(s.fields.at(col));
    const QString key = s.conn->quoteName(s.keyColumn);
    // The values of the rows at positions [from, to) as stored now, read by key in one statement; the
    // first that passes the test ends the search.
    auto scanByKey = [&](int from, int to, int kBatch) {
        for (int at = from; at < to; at += kBatch) {
            const int count = std::min(kBatch, to - at);
            QVariantList binds;
            for (int i = 0; i < kBatch; ++i)
                binds << s.keys.at(at + std::min(i, count - 1));
            QString marks = QStringLiteral("?");
            for (int i = 1; i < kBatch; ++i)
                marks += QStringLiteral(",?");
            QHash<int, QVariant> values; // position → value
            s.conn->linked(true, [&] {
                values.clear();
                auto q = s.conn->statement(QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 IN (%4)")
                                               .arg(key, column, s.conn->quoteName(s.table), marks));
                s.conn->run(*q, binds, QStringLiteral("Recordset.Find"));
                while (q->next()) {
                    const int i = s.keys.indexOf(q->value(0));
                    if (i >= at && i < at + count)
                        values.insert(i, s.conn->fromEngine(q->value(1)));
                }
                q->finish();
            });
            for (int i = at; i < at + count; ++i)
                if (const auto v = values.constFind(i); v != values.constEnd() && test(*v))
                    return i;
        }
        return -1;
    };
    const SqlTranslator::SelectShape& shape = s.shape;
    const QString keyRef = s.table + u'.' + s.keyColumn;
    const QString columnRef = s.table + QStringLiteral(".[") + s.fields.at(col) + u']';
    const QString where = shape.where.isEmpty() ? QString() : u'(' + shape.where + u')';
    const bool canLimit = s.conn->dialect() != SqlTranslator::Dialect::Generic;

    // At or after a text on a set sorted by that column: the index finds the first such row at once. Its
    // position and the rows just before it are checked with the program's own test, so a row that sorts
    // equal to it earlier in the set, or a name the database sorts otherwise, is not passed over.
    if (!atOrAfter.isNull() && canLimit &&
        firstOrderColumn(shape.orderBy).compare(s.fields.at(col), Qt::CaseInsensitive) == 0) {
        QVariant found;
        bool any = false;
        s.conn->linked(true, [&] {
            const QString sql =
                QStringLiteral("SELECT ") + keyRef + u' ' + shape.fromClause + QStringLiteral(" WHERE ") +
                (where.isEmpty() ? QString() : where + QStringLiteral(" AND ")) + columnRef +
                QStringLiteral(" >= ? ORDER BY ") + shape.orderBy + QStringLiteral(" LIMIT 1");
            auto st = s.conn->statement(s.conn->translate(sql));
            QVariantList binds = s.binds;
            binds << atOrAfter;
            s.conn->run(*st, binds, QStringLiteral("Recordset.Find"));
            any = st->next();
            if (any)
                found = st->value(0);
            st->finish();
        });
        // Nothing found (or a row added since the set was read): the rows are looked through as below.
        const int at = any ? s.keys.indexOf(found) : -1;
        if (at >= 0) {
            // From `start` on, the rows of a sorted set after a match sort after it too: the first passing
            // row is at most `at`. Rows that pass from the top of a stretch read upwards may have more above.
            int upper = std::max(at, start) + 1, best = -1;
            for (int stretch = 8;; stretch = 64) {
                const int lower = std::max(start, upper - stretch);
                const int hit = scanByKey(lower, upper, stretch);
                if (hit < 0)
                    break;
                best = hit;
                if (hit > lower || lower == start)
                    break;
                upper = lower;
            }
            if (best >= 0)
                return void(s.pos = best);
            // the row found no longer passes (changed since): look through the rows as below
        }
    }

    // Otherwise: the rows near the start by key (the usual find-next), then the set's own query read in its
    // order until the first row at or after `start` that passes.
    constexpr int kFirstRows = 64;
    const int head = std::min(n, start + kFirstRows);
    if (const int hit = scanByKey(start, head, kFirstRows); hit >= 0)
        return void(s.pos = hit);
    if (head >= n)
        return;
    int best = -1;
    s.conn->linked(true, [&] {
        best = -1;
        auto q = s.conn->statement(
            s.conn->translate(QStringLiteral("SELECT ") + keyRef + u',' + columnRef + u' ' + shape.fromTail));
        s.conn->run(*q, s.binds, QStringLiteral("Recordset.Find"));
        while (q->next()) {
            if (!test(s.conn->fromEngine(q->value(1))))
                continue;
            const int i = s.keys.indexOf(q->value(0));
            if (i >= head) {
                best = i;
                break;
            }
        }
        q->finish();
    });
    if (best >= 0)
        s.pos = best;
}

QStringList Recordset::fieldNames() const
{
    d->check("Recordset.Fields");
    return d->fields;
}

QVariant Recordset::value(const QString& field) const
{
    d->check("Recordset.Fields");
    return value(d->indexOf(field, "Recordset.Fields"));
}

QVariant Recordset::value(int index) const
{
    d->check("Recordset.Fields");
    if (index < 0 || index >= d->fields.size())
        fail(ItemNotFound,
             QStringLiteral("Item %1 cannot be found in the collection corresponding to the requested "
                            "name or ordinal.")
                 .arg(index),
             "Recordset.Fields");
    if (d->edit == Impl::Edit::New || (d->edit == Impl::Edit::Change && d->changed.at(index)))
        return d->conn->fromEngine(d->buffer.at(index));
    return d->conn->fromEngine(d->row("Recordset.Fields").at(index));
}

void Recordset::setValue(const QString& field, const QVariant& value)
{
    d->check("Recordset.Fields");
    if (d->lock == ReadOnly || d->table.isEmpty())
        fail(NotUpdatable, QStringLiteral("Cannot update. Database or object is read-only."),
             "Recordset.Fields");
    const int i = d->indexOf(field, "Recordset.Fields");
    if (d->edit == Impl::Edit::None) {
        d->buffer = d->row("Recordset.Fields");
        d->buffer.resize(d->fields.size());
        d->changed = QVector<bool>(d->fields.size(), false);
        d->edit = Impl::Edit::Change;
    }
    d->buffer[i] = d->conn->toEngine(value);
    d->changed[i] = true;
}

void Recordset::keepAsRead(const QString& field)
{
    d->check("Recordset.Fields");
    const int i = d->indexOf(field, "Recordset.Fields");
    if (d->edit != Impl::Edit::Change || !d->changed.at(i))
        return;
    // Null included: an untouched Null stays Null.
    d->buffer[i] = d->row("Recordset.Fields").at(i);
}

void Recordset::addNew()
{
    d->check("Recordset.AddNew");
    if (d->lock == ReadOnly || d->table.isEmpty())
        fail(NotUpdatable, QStringLiteral("Cannot update. Database or object is read-only."),
             "Recordset.AddNew");
    if (d->edit != Impl::Edit::None)
        update();
    // A row added by a write whose transaction never committed leaves the set before that write, run
    // again, adds it anew: a new row is listed once.
    if (const QVariant stale = std::exchange(d->unsavedNewKey, QVariant());
        stale.isValid() && d->conn->commits() == d->unsavedNewCommits) {
        if (const int at = d->indexOfKey(stale); at >= 0) {
            if (d->keyset)
                d->keys.removeAt(at);
            else
                d->rows.removeAt(at);
            if (d->pos > at || d->pos >= d->count())
                --d->pos;
            d->currentFor = -2;
        }
    }
    d->buffer = QVector<QVariant>(d->fields.size());
    d->changed = QVector<bool>(d->fields.size(), false);
    d->edit = Impl::Edit::New;
}

QVector<QVariant> Recordset::rowAsRead() const
{
    d->check("Recordset.Fields");
    return d->row("Recordset.Fields");
}

QVector<QVariant> Recordset::rowAsWritten() const
{
    return d->written;
}

void Recordset::takeAsRead(const QVector<QVariant>& row)
{
    d->check("Recordset.Fields");
    Impl& s = *d;
    if (row.size() <= s.fields.size() || !s.onRow())
        return;
    if (s.keyset) {
        s.current = row;
        s.current[s.fields.size()] = s.keys.at(s.pos);
        s.currentFor = s.pos;
        s.currentMissing = false;
    } else {
        const QVariant key = s.rows.at(s.pos).value(s.fields.size());
        s.rows[s.pos] = row;
        s.rows[s.pos][s.fields.size()] = key;
    }
    s.unsavedPos = -1;
}

bool Recordset::editPending() const
{
    return d->open && d->edit != Impl::Edit::None;
}

void Recordset::cancelUpdate()
{
    d->edit = Impl::Edit::None;
    d->buffer.clear();
    d->changed.clear();
}

void Recordset::update()
{
    d->check("Recordset.Update");
    Impl& s = *d;
    if (s.edit == Impl::Edit::None)
        return;
    DbConnection& conn = *s.conn;
    const QString table = conn.quoteName(s.table);
    const int keyIdx = s.keyColumn.isEmpty() ? -1 : int(s.fieldIndex.value(s.keyColumn.toLower(), -1));

    if (s.edit == Impl::Edit::New) {
        QStringList cols, marks;
        QVariantList binds;
        for (int i = 0; i < s.fields.size(); ++i) {
            if (!s.changed.at(i))
                continue;
            cols << conn.quoteName(s.fields.at(i));
            marks << QStringLiteral("?");
            binds << s.buffer.at(i);
        }
        const QString sql = cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
                                           : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                                 .arg(table, cols.join(QStringLiteral(", ")),
                                                      marks.join(QStringLiteral(", ")));
        auto q = conn.statement(sql);
        conn.run(*q, binds, QStringLiteral("Recordset.Update"));
        QVariant key;
        if (keyIdx >= 0 && s.changed.at(keyIdx))
            key = s.buffer.at(keyIdx);
        else if (!s.keyColumn.isEmpty())
            key = q->lastInsertId();
        q->finish();
        QVector<QVariant> stored;
        if (!s.keyColumn.isEmpty() && key.isValid())
            stored = s.readByKey(key); // the row as stored, with the database's defaults
        if (stored.isEmpty()) {
            stored = s.buffer;
            stored << (s.keyColumn.isEmpty() ? QVariant(qlonglong(s.rows.size()) + (qlonglong(1) << 40))
                                             : key);
        }
        if (s.keyset) {
            s.keys.append(key);
            s.currentFor = -2;
        } else {
            s.rows << stored;
        }
        s.written = stored;
        if (conn.inTransaction()) {
            s.unsavedNewKey = key.isValid() ? key : QVariant(stored.value(s.fields.size()));
            s.unsavedNewCommits = conn.commits();
        }
        s.pos = s.count() - 1;
        s.onDeleted = false;
        cancelUpdate();
        return;
    }

    // edit of the current row: optimistic, guarded by the original values of the changed columns. A
    // rerun of a write that never committed guards against the row as read, not its own unsaved values.
    if (s.unsavedPos == s.pos && conn.commits() == s.unsavedCommits)
        takeAsRead(s.unsavedRead);
    s.unsavedPos = -1;
    const QVector<QVariant> orig = s.row("Recordset.Update");
    const QVariant key = s.keyAt(s.pos);
    QVariantList binds;
    quint64 mask = 0;
    for (int i = 0; i < s.fields.size(); ++i) {
        if (!s.changed.at(i))
            continue;
        binds << s.buffer.at(i);
        if (i < 64)
            mask |= quint64(1) << i;
    }
    if (binds.isEmpty()) {
        cancelUpdate();
        return;
    }
    // the statement depends only on which columns changed: build it once per set of columns
    const bool cacheable = s.fields.size() <= 64;
    QString sql = cacheable ? s.updateSql.value(mask) : QString();
    if (!sql.isEmpty()) {
        s.whereBinds(orig, key, binds, &s.changed);
    } else {
        QStringList sets;
        for (int i = 0; i < s.fields.size(); ++i) {
            if (s.changed.at(i))
                sets << conn.quoteName(s.fields.at(i)) + QStringLiteral(" = ?");
        }
        const QString where = s.whereRow(orig, key, binds, &s.changed);
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table, sets.join(QStringLiteral(", ")), where);
        if (s.keyColumn.isEmpty() && conn.dialect() == SqlTranslator::Dialect::MySQL)
            sql += QStringLiteral(" LIMIT 1");
        if (cacheable)
            s.updateSql.insert(mask, sql);
    }
    auto q = conn.statement(sql);
    conn.run(*q, binds, QStringLiteral("Recordset.Update"));
    const int affected = q->numRowsAffected();
    q->finish();
    if (affected < 1)
        fail(ErrNo::ChangedByAnotherUser,
             QStringLiteral(
                 "The record could not be saved: it was changed or deleted by another user since it was "
                 "read."),
             "Recordset.Update");
    QVariant newKey = key;
    if (keyIdx >= 0 && s.changed.at(keyIdx))
        newKey = s.buffer.at(keyIdx);
    QVector<QVariant> r = orig;
    for (int i = 0; i < s.fields.size(); ++i) {
        if (s.changed.at(i))
            r[i] = s.buffer.at(i);
    }
    if (!s.keyColumn.isEmpty())
        r[s.fields.size()] = newKey;
    if (conn.inTransaction()) {
        s.unsavedPos = s.pos;
        s.unsavedRead = orig;
        s.unsavedCommits = conn.commits();
    }
    if (s.keyset) {
        s.keys.set(s.pos, newKey);
        // The row as the database stores it (its rounding of a time included), read in the write's own
        // transaction: what a lost commit found stored leaves, and what the display shows after it.
        s.current = s.readByKey(newKey);
        s.currentMissing = s.current.isEmpty();
        s.currentFor = s.currentMissing ? -2 : s.pos;
        s.written = s.currentMissing ? r : s.current;
    } else {
        s.rows[s.pos] = r;
        s.written = r;
    }
    cancelUpdate();
}

void Recordset::deleteCurrent()
{
    d->check("Recordset.Delete");
    Impl& s = *d;
    if (s.lock == ReadOnly || s.table.isEmpty())
        fail(NotUpdatable, QStringLiteral("Cannot update. Database or object is read-only."),
             "Recordset.Delete");
    if (s.edit == Impl::Edit::New)
        cancelUpdate();
    s.needRow("Recordset.Delete");
    DbConnection& conn = *s.conn;
    const QVariant key = s.keyAt(s.pos);
    // Only the row as it was read is deleted: a row another copy changed since is not deleted unseen.
    QVector<QVariant> orig;
    bool gone = false;
    try {
        orig = s.row("Recordset.Delete");
    } catch (const AppError& e) {
        if (e.number != RecordDeleted)
            throw;
        gone = true; // a Keyset's row another copy deleted before it was read
    }
    if (!gone) {
        QVariantList binds;
        QString sql;
        if (!s.keyColumn.isEmpty()) {
            const QVector<bool>& guarded = s.tableColumns();
            sql = QStringLiteral("DELETE FROM %1 WHERE %2")
                      .arg(conn.quoteName(s.table), s.whereRow(orig, key, binds, &guarded));
        } else {
            const QString where = s.whereRow(orig, key, binds, nullptr);
            if (conn.dialect() == SqlTranslator::Dialect::MySQL)
                sql = QStringLiteral("DELETE FROM %1 WHERE %2 LIMIT 1").arg(conn.quoteName(s.table), where);
            else if (conn.engine() == DbEngine::SQLite)
                sql = QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT rowid FROM %1 WHERE %2 LIMIT 1)")
                          .arg(conn.quoteName(s.table), where);
            else
                sql = QStringLiteral("DELETE FROM %1 WHERE %2").arg(conn.quoteName(s.table), where);
        }
        try {
            conn.ensureLink();
            conn.marks().beforeWrite(); // the session, for ending it should the link go
        } catch (const AppError&) {
            // the delete below says what is wrong with the link
        }
        const WriteMark old = conn.marks().session();
        auto q = conn.statement(sql);
        int affected = 0;
        try {
            conn.run(*q, binds, QStringLiteral("Recordset.Delete"));
            affected = q->numRowsAffected();
            q->finish();
        } catch (const AppError& e) {
            const bool byKeyColumns = s.rowsFoundByKeyColumns();
            if (e.number != ErrNo::ConnectionLost || (s.keyColumn.isEmpty() && !byKeyColumns) ||
                conn.inTransaction())
                throw;
            // The link went with the delete on its way: once the old session can run nothing more, the
            // row, found by its key (or the columns of a key of several) or not, tells whether it ran.
            const bool ended = conn.marks().endOld(old);
            bool still = false;
            bool looked = false;
            if (ended) {
                try {
                    still = byKeyColumns ? s.storedUnderKeyOf(orig) : !s.readByKey(key).isEmpty();
                    looked = true;
                } catch (const AppError&) {
                }
            }
            if (!looked)
                fail(ErrNo::OutcomeNotKnown,
                     QStringLiteral("The connection to the database server was lost while the record was "
                                    "being deleted. Whether it was deleted is not known yet."),
                     "Recordset.Delete");
            if (still)
                fail(ErrNo::ConnectionLost,
                     QStringLiteral("The connection to the database server was lost; the record was not "
                                    "deleted."),
                     "Recordset.Delete");
            affected = 1; // it ran: deleted here
        }
        // Nothing deleted while the row is still stored under its key: another copy changed it. It stays
        // the current row, now with the values stored.
        if (const QVector<QVariant> fresh =
                affected < 1 && !s.keyColumn.isEmpty() ? s.readByKey(key) : QVector<QVariant>();
            !fresh.isEmpty()) {
            cancelUpdate();
            if (!s.keyset)
                s.rows[s.pos] = fresh;
            s.currentFor = -2;
            fail(ErrNo::ChangedByAnotherUser,
                 QStringLiteral(
                     "The record could not be deleted: it was changed by another user since it was read."),
                 "Recordset.Delete");
        }
        gone = affected < 1;
    }
    cancelUpdate();
    // Deleted here, or gone already: the row leaves the set either way.
    if (s.keyset)
        s.keys.removeAt(s.pos);
    else
        s.rows.removeAt(s.pos);
    s.currentFor = -2;
    s.onDeleted = true; // stays the current row until the next move
    if (gone)
        fail(RecordDeleted,
             s.keyColumn.isEmpty()
                 ? QStringLiteral("The record could not be deleted: another user changed or deleted it since "
                                  "it was read.")
                 : QStringLiteral(
                       "The record could not be deleted: another user deleted it since it was read."),
             "Recordset.Delete");
}

DbConnectionPtr Recordset::connection() const
{
    return d->conn;
}
