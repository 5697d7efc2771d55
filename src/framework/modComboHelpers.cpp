#include "framework/modComboHelpers.h"

#include "common/AppGlobals.h"
#include "common/CommonUtilities.h"
#include "common/ModuleRegistry.h"
#include "common/Services.h"
#include "data/DbConnection.h"
#include "data/ReadConnection.h"
#include "data/modDatabase.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>

TypeAheadState gTypeAhead;

namespace {

// A list as last read, with the state of the database it was read in.
struct CachedList
{
    ReadConnection::Stamp stamp;
    QList<ComboEntry> entries;
    int result = -1;
};

constexpr int ListCacheLimit = 256;

struct ListCache
{
    QHash<QString, CachedList> lists;
    int queries = 0;
};

ListCache& cache()
{
    static ListCache c;
    return c;
}

QString listKey(const QString& sql, const QString& idField, const QString& textField,
                const QVariantList& binds)
{
    QString key = sql + u'\x1f' + idField + u'\x1f' + textField;
    for (const QVariant& b : binds)
        key += u'\x1f' + QString::number(b.typeId()) + u':' + b.toString();
    return key;
}

// Reads the rows of one list; false when a row's key is Null, which ends the list where it stands.
bool readEntries(QSqlQuery& q, const QString& idField, const QString& textField, QList<ComboEntry>& out,
                 bool& any)
{
    while (q.next()) {
        any = true;
        const QSqlRecord r = q.record();
        const QVariant text = r.value(textField);
        if (text.isNull() || text.toString().isEmpty())
            continue;
        const QVariant id = r.value(idField);
        if (id.isNull())
            return false;
        ComboEntry entry{text.toString().trimmed(), 0};
        bool ok = false;
        const qlonglong n = id.toLongLong(&ok);
        // A value that is no 32-bit number leaves the entry with item data 0.
        if (ok && n >= INT32_MIN && n <= INT32_MAX)
            entry.itemData = static_cast<qint32>(n);
        out.append(entry);
    }
    return true;
}

} // namespace

int readComboEntries(const QString& sql, const QString& idField, const QString& textField,
                     QList<ComboEntry>& out, const QVariantList& binds)
{
    services().feedback->setBusy(true);
    services().pauser->processEvents();
    const QString key = listKey(sql, idField, textField, binds);
    const qsizetype kept = out.size();
    int result = -1;
    try {
        ReadConnection::instance().read([&](DbConnection& conn, const ReadConnection::Stamp& stamp) {
            auto hit = cache().lists.constFind(key);
            if (stamp.known() && hit != cache().lists.constEnd() && hit->stamp == stamp) {
                out.append(hit->entries);
                result = hit->result;
                return;
            }
            out.resize(kept); // a second try starts the list again
            ++cache().queries;
            // Kept prepared on the read connection: a server is asked once per list, not three times.
            const std::shared_ptr<QSqlQuery> q = conn.statement(conn.translate(sql));
            conn.run(*q, binds, QStringLiteral("FillCombo"));
            bool any = false;
            const bool complete = readEntries(*q, idField, textField, out, any);
            const QSqlError error = q->lastError();
            q->finish();
            if (error.isValid())
                throw conn.errorOf(error, QStringLiteral("FillCombo"));
            result = complete && any ? 0 : -1;
            if (!complete || !stamp.known()) {
                cache().lists.remove(key);
                return;
            }
            if (cache().lists.size() >= ListCacheLimit)
                cache().lists.clear();
            cache().lists.insert(key, CachedList{stamp, out.mid(kept), result});
        });
    } catch (const AppError& e) {
        cache().lists.remove(key);
        result = -1;
        // A database that cannot be reached, or that answered with a condition of its own (a failing disk
        // ...), is told as such: its list is not known to be empty.
        if (e.number == ErrNo::ConnectionLost || e.number == ErrNo::CannotOpenDatabase ||
            ErrNo::isDatabaseCondition(e.number)) {
            services().feedback->setBusy(false);
            throw;
        }
    }
    services().feedback->setBusy(false);
    return result;
}

int modComboHelpers::listQueries()
{
    return cache().queries;
}

int typeAheadFind(const void* combo, QChar ch, const QStringList& entries)
{
    const qint64 delayMs = qint64(GetKeyPressTime(0)) * 1000;
    const qint64 now = clockService().monotonicMs();
    const qint64 elapsed = now - gTypeAhead.lastKeyMs;
    if (!gTypeAhead.started || combo != gTypeAhead.combo || elapsed >= delayMs) {
        gTypeAhead.typedText = ch;
        gTypeAhead.combo = combo;
    } else {
        gTypeAhead.typedText += ch;
    }
    gTypeAhead.started = true;
    gTypeAhead.lastKeyMs = now;
    for (int i = 0; i < entries.size(); ++i)
        if (entries.at(i).startsWith(gTypeAhead.typedText, Qt::CaseInsensitive))
            return i;
    return -1;
}

namespace {
// The leading number of a text, as the stored setting may hold more than digits.
int leadingNumber(const QString& text)
{
    static const QRegularExpression re(R"(^\s*([+-]?(\d+\.?\d*|\.\d+)))");
    const auto m = re.match(text);
    if (!m.hasMatch())
        return 0;
    const double v = std::nearbyint(m.captured(1).toDouble()); // halves to the even number
    if (v > 32767)
        return 32767;
    if (v < -32768)
        return -32768;
    return static_cast<int>(v);
}

} // namespace

int GetKeyPressTime(int)
{
    const QString key = "SOFTWARE\\" + gstrCompanyKey + "\\" + gstrEXEName + "\\" + gstrVersion;
    QString text;
    if (GetRegistryValue(RegRoot::LocalMachine, key, "Key Press Time", text))
        return leadingNumber(text);
    // A setting that cannot be stored comes back empty: no delay, every key starts a new search.
    QVariant value = QStringLiteral("1");
    SetRegistryValue(RegRoot::LocalMachine, key, "Key Press Time", value, 1);
    return leadingNumber(value.toString());
}

void modComboHelpers::reset()
{
    gTypeAhead = TypeAheadState();
    cache() = ListCache();
}

MARVOLAN_REGISTER_RESET(modComboHelpers::reset)
