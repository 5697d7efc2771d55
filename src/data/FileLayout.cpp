#include "data/FileLayout.h"

#include "common/AppError.h"
#include "data/ConnectionAdapter.h"
#include "data/DatabaseSetup.h"
#include "data/JetFunctions.h"
#include "data/TextWeights.h"
#include "data/WriterQueue.h"
#include "data/modDatabaseStatus.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <climits>
#include <optional>
#include <sqlite3.h>
#include <vector>

namespace {

// The weights of the marked files' order, exactly as that copy computed them: a letter weighs as its base
// letter (canonical decomposition, accents dropped) in upper case; sharp s as "S".
const quint16* lastVersionWeights()
{
    static const std::vector<quint16> table = [] {
        std::vector<quint16> w(0x10000);
        for (uint c = 0; c < 0x10000; ++c) {
            char32_t base = c;
            for (int depth = 0; depth < 4; ++depth) {
                const QChar ch{char16_t(base)};
                if (ch.isSurrogate() || ch.decompositionTag() != QChar::Canonical)
                    break;
                base = ch.decomposition().at(0).unicode();
            }
            w[c] = quint16(QChar::toUpper(base));
        }
        w[0x00DF] = 'S';
        return w;
    }();
    return table.data();
}

int lastVersionCompare(void*, int na, const void* va, int nb, const void* vb)
{
    const auto* a = static_cast<const unsigned char*>(va);
    const auto* b = static_cast<const unsigned char*>(vb);
    while (na > 0 && a[na - 1] == ' ')
        --na;
    while (nb > 0 && b[nb - 1] == ' ')
        --nb;
    const unsigned char* ea = a + na;
    const unsigned char* eb = b + nb;
    const quint16* weights = lastVersionWeights();
    while (a < ea && b < eb) {
        const char32_t ca = TextWeights::nextCodePoint(a, ea);
        const char32_t cb = TextWeights::nextCodePoint(b, eb);
        const quint16 wa = ca < 0x10000 ? weights[ca] : quint16(0xFFFD);
        const quint16 wb = cb < 0x10000 ? weights[cb] : quint16(0xFFFD);
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    if (a < ea)
        return 1;
    if (b < eb)
        return -1;
    return 0;
}

// SQLite's own NOCASE, byte for byte as the engine compares (ASCII letters folded, up to the first zero
// byte of the shorter text, then the longer one after): a connection that registered the older order
// over it gets it back once the file is moved.
int sqliteNocase(void*, int na, const void* va, int nb, const void* vb)
{
    const auto* a = static_cast<const unsigned char*>(va);
    const auto* b = static_cast<const unsigned char*>(vb);
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : int(c); };
    int n = na < nb ? na : nb;
    while (n-- > 0 && *a != 0 && lower(*a) == lower(*b)) {
        ++a;
        ++b;
    }
    const int r = n < 0 ? 0 : lower(*a) - lower(*b);
    return r != 0 ? r : na - nb;
}

struct Marks
{
    qint64 applicationId = 0;
    int userVersion = 0;
};

std::optional<Marks> marksOf(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    Marks m;
    if (!q.exec(QStringLiteral("PRAGMA application_id")) || !q.next())
        return std::nullopt;
    m.applicationId = q.value(0).toLongLong();
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return std::nullopt;
    m.userVersion = q.value(0).toInt();
    return m;
}

bool registerNocase(const QSqlDatabase& db, int (*order)(void*, int, const void*, int, const void*))
{
    sqlite3* h = JetFunctions::sqliteHandle(db);
    return h && sqlite3_create_collation_v2(h, "NOCASE", SQLITE_UTF8, nullptr, order, nullptr) == SQLITE_OK;
}

// The schema text with every COLLATE NOCASE outside quoted text spelled with the program's collation.
QString withTextCollation(const QString& sql)
{
    static const QRegularExpression nocase(QStringLiteral(R"(\bCOLLATE\s+(["`\[]?)NOCASE["`\]]?(?![\w$]))"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype from = 0;
    auto it = nocase.globalMatch(sql);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (sql.left(m.capturedStart()).count(u'\'') % 2 != 0)
            continue; // inside a quoted text
        out += sql.mid(from, m.capturedStart() - from);
        out += QStringLiteral("COLLATE ") + QLatin1String(JetFunctions::TextCollation);
        from = m.capturedEnd();
    }
    return out + sql.mid(from);
}

int userVersion(QSqlQuery& q)
{
    return q.exec(QStringLiteral("PRAGMA user_version")) && q.next() ? q.value(0).toInt() : INT_MIN;
}

QString laterLayoutText(int found, int known)
{
    return QStringLiteral("The database was changed by a later version of the program (layout %1; this copy "
                          "reads layout %2 at most). Update this copy of the program before it opens "
                          "this database.")
        .arg(found)
        .arg(known);
}

QString refusedText(int layout)
{
    return QStringLiteral("its move to layout %1 was refused for its rows before (names the program's order "
                          "takes as one); it keeps the order it was written in")
        .arg(layout);
}

struct SchemaEntry
{
    QString type, name, sql;
};

// Every table, index, view and trigger that spells COLLATE NOCASE, spelled with the program's collation.
// INIFile keeps SQLite's own NOCASE: older copies read their version from it and are sent to the update.
bool entriesToMove(QSqlQuery& q, QList<SchemaEntry>* changed)
{
    changed->clear();
    if (!q.exec(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE sql IS NOT NULL")))
        return false;
    while (q.next()) {
        if (q.value(2).toString().compare(QLatin1String("INIFile"), Qt::CaseInsensitive) == 0)
            continue;
        const QString sql = q.value(3).toString();
        const QString moved = withTextCollation(sql);
        if (moved != sql)
            changed->append({q.value(0).toString(), q.value(1).toString(), moved});
    }
    q.finish();
    return true;
}

// Inside the write transaction: the entries get their new text and the indexes are built again in the
// program's order.
bool moveSchema(QSqlQuery& q, const QList<SchemaEntry>& changed)
{
    if (changed.isEmpty())
        return true;
    if (!q.exec(QStringLiteral("PRAGMA schema_version")) || !q.next())
        return false;
    const qint64 schemaVersion = q.value(0).toLongLong();
    q.finish();
    if (!q.exec(QStringLiteral("PRAGMA writable_schema = ON")))
        return false;
    for (const SchemaEntry& e : changed) {
        if (!q.prepare(QStringLiteral("UPDATE sqlite_master SET sql = ? WHERE type = ? AND name = ?")))
            return false;
        q.addBindValue(e.sql);
        q.addBindValue(e.type);
        q.addBindValue(e.name);
        if (!q.exec())
            return false;
    }
    // Other connections see the new cookie and read the schema again; RESET makes this one read it now.
    return q.exec(QStringLiteral("PRAGMA schema_version = %1").arg(schemaVersion + 1)) &&
           q.exec(QStringLiteral("PRAGMA writable_schema = RESET")) &&
           q.exec(QStringLiteral("REINDEX %1").arg(QLatin1String(JetFunctions::TextCollation)));
}

// Inside the move's transaction: every INIFile version of this program's release below its revision is
// raised to it, in the database's own form. A copy of an earlier revision reads only that table before it
// uses the others, so it is sent to the update instead of failing on the collation it does not know. A later
// version is kept, and so is a lower release (the maintenance lock, "0.0"): this program reads that as
// maintenance.
bool raiseStoredVersion(QSqlQuery& q)
{
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('INIFile') WHERE name = 'Version' "
                               "COLLATE NOCASE")) ||
        !q.next())
        return false;
    const bool hasVersion = q.value(0).toInt() > 0;
    q.finish();
    if (!hasVersion)
        return true; // not the program's file, or no version to read
    const QString ours = DatabaseSetup::programVersion();
    const DbVersion program = ParseDbVersion(ours);
    const auto lower = [&program](const QString& text) {
        try {
            const DbVersion v = ParseDbVersion(text);
            return v.major == program.major && v.minor == program.minor && v.revision < program.revision;
        } catch (const AppError&) {
            return false; // a part too large to read is no lower version
        }
    };
    QList<qint64> rows;
    if (!q.exec(QStringLiteral("SELECT rowid, Version FROM INIFile WHERE Version IS NOT NULL")))
        return false;
    while (q.next())
        if (lower(q.value(1).toString()))
            rows << q.value(0).toLongLong();
    q.finish();
    for (const qint64 row : rows) {
        if (!q.prepare(QStringLiteral("UPDATE INIFile SET Version = ? WHERE rowid = ?")))
            return false;
        q.addBindValue(ours);
        q.addBindValue(row);
        if (!q.exec())
            return false;
    }
    return true;
}

FileLayout::Refusal refusalOf(const QSqlError& e)
{
    const int code = e.nativeErrorCode().toInt() & 0xff;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        return FileLayout::Refusal::Lock;
    if (code == SQLITE_CONSTRAINT)
        return FileLayout::Refusal::Data;
    return FileLayout::Refusal::Other;
}

} // namespace

bool FileLayout::registerWrittenOrder(const QSqlDatabase& db)
{
    const std::optional<Marks> m = marksOf(db);
    if (!m)
        return false;
    if (m->applicationId != TextOrderMark)
        return true; // SQLite's own NOCASE, as it stands
    return registerNocase(db, m->userVersion < TextOrderVersion ? lastVersionCompare : sqliteNocase);
}

FileLayout::Layout FileLayout::prepareFile(const QSqlDatabase& db, const QString& file, bool readOnly,
                                           QString* error, int knownVersion, bool retryRefused,
                                           Refusal* refusal)
{
    Refusal why = Refusal::None;
    const Layout layout = [&] {
        QSqlQuery q(db);
        int found = userVersion(q);
        q.finish();
        if (found == INT_MIN) {
            *error = q.lastError().text();
            why = Refusal::Other;
            return Layout::Older;
        }
        if (found > knownVersion) {
            *error = laterLayoutText(found, knownVersion);
            return Layout::Later;
        }
        if (found == knownVersion || readOnly)
            return found == knownVersion ? Layout::Current : Layout::Older;
        if (found < 0 && -found >= knownVersion && !retryRefused) {
            *error = refusedText(-found);
            why = Refusal::Data;
            return Layout::Older;
        }
        // A file with nothing to move (another program's, one made empty) is not written to.
        QList<SchemaEntry> changed;
        if (!entriesToMove(q, &changed)) {
            *error = q.lastError().text();
            why = Refusal::Other;
            return Layout::Older;
        }
        if (changed.isEmpty())
            return Layout::Current;
        // A write on a shared file: in the writers' queue and under SQLite's write lock, as every write, and
        // looked at again once both are held, since another copy may have moved the file meanwhile.
        std::optional<WriterQueue> writers;
        if (!file.isEmpty())
            writers.emplace(file);
        const auto limitMs = [&db] {
            QSqlQuery t(db);
            const int ms = t.exec(QStringLiteral("PRAGMA busy_timeout")) && t.next() ? t.value(0).toInt() : 0;
            return ms > 0 ? ms : ConnectionAdapter::SqliteBusyTimeoutMs;
        };
        if (writers && writers->enter(limitMs) == WriterQueue::Result::TimedOut) {
            *error = QStringLiteral("another copy kept writing");
            why = Refusal::Lock;
            return Layout::Older;
        }
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            *error = q.lastError().text();
            why = refusalOf(q.lastError());
            return Layout::Older;
        }
        found = userVersion(q);
        q.finish();
        if (found == INT_MIN || found >= knownVersion) {
            // Moved or refused meanwhile, or the layout cannot be read: nothing is written.
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            if (found == knownVersion)
                return Layout::Current;
            if (found > knownVersion) {
                *error = laterLayoutText(found, knownVersion);
                return Layout::Later;
            }
            *error = q.lastError().text();
            why = Refusal::Other;
            return Layout::Older;
        }
        if (found < 0 && -found >= knownVersion && !retryRefused) {
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            *error = refusedText(-found);
            why = Refusal::Data;
            return Layout::Older;
        }
        const std::optional<Marks> marks = marksOf(db);
        // The marked files' NOCASE indexes (INIFile's) go back to SQLite's own order with the move.
        const bool marked = marks && marks->applicationId == TextOrderMark;
        bool ok = marks && entriesToMove(q, &changed) && moveSchema(q, changed);
        q.finish();
        if (ok && marked)
            ok = registerNocase(db, sqliteNocase) && q.exec(QStringLiteral("REINDEX NOCASE"));
        if (ok) {
            q.finish();
            ok = q.exec(QStringLiteral("PRAGMA quick_check")) && q.next() &&
                 q.value(0).toString() == QLatin1String("ok");
            if (!ok && q.lastError().type() == QSqlError::NoError) {
                *error = q.value(0).toString();
                why = Refusal::Data;
            }
            q.finish();
        }
        ok = ok && raiseStoredVersion(q) &&
             q.exec(QStringLiteral("PRAGMA user_version = %1").arg(knownVersion)) &&
             q.exec(QStringLiteral("PRAGMA application_id = %1").arg(TextOrderMark)) &&
             q.exec(QStringLiteral("COMMIT"));
        if (ok)
            return Layout::Current;
        if (error->isEmpty()) {
            *error = q.lastError().text();
            why = refusalOf(q.lastError());
        }
        q.finish();
        // The file stays as it was (a name the new order takes as a duplicate keeps it there); so does
        // this connection's view of the schema.
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        QSqlQuery(db).exec(QStringLiteral("PRAGMA writable_schema = RESET"));
        if (why == Refusal::Data) {
            // Recorded, so that the copies of this layout do not try it at every open; the writers' turn
            // and the write lock are still this copy's.
            QSqlQuery r(db);
            const bool recorded = r.exec(QStringLiteral("BEGIN IMMEDIATE")) && userVersion(r) == found &&
                                  r.exec(QStringLiteral("PRAGMA user_version = %1").arg(-knownVersion)) &&
                                  r.exec(QStringLiteral("COMMIT"));
            r.finish();
            if (!recorded)
                QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        }
        return Layout::Older;
    }();
    if (refusal)
        *refusal = why;
    // The order this connection uses follows what the file is now, whoever moved it.
    if (layout != Layout::Later && !registerWrittenOrder(db) && error->isEmpty())
        *error = QStringLiteral("the file's layout could not be read");
    return layout;
}
