#include "framework/modComboHelpers.h"

#include "common/AppGlobals.h"
#include "common/CommonUtilities.h"
#include "common/ModuleRegistry.h"
#include "common/Services.h"
#include "data/DbConnection.h"
#include "data/modDatabase.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>

TypeAheadState gTypeAhead;

int readComboEntries(const QString& sql, const QString& idField, const QString& textField,
                     QList<ComboEntry>& out, const QVariantList& binds)
{
    services().feedback->setBusy(true);
    services().pauser->processEvents();
    int result = -1;
    try {
        DbConnectionPtr conn = DbConnection::open(gstrDBConnect, 30);
        {
            QSqlQuery q = conn->query(sql, binds);
            bool any = false;
            while (q.next()) {
                any = true;
                const QSqlRecord r = q.record();
                const QVariant text = r.value(textField);
                if (text.isNull() || text.toString().isEmpty())
                    continue;
                const QVariant id = r.value(idField);
                if (id.isNull())
                    throw AppError(94, "Invalid use of Null");
                ComboEntry entry{text.toString().trimmed(), 0};
                bool ok = false;
                const qlonglong n = id.toLongLong(&ok);
                // A value that is no 32-bit number leaves the entry with item data 0.
                if (ok && n >= INT32_MIN && n <= INT32_MAX)
                    entry.itemData = static_cast<qint32>(n);
                out.append(entry);
            }
            result = any ? 0 : -1;
        }
        conn->close();
    } catch (const AppError&) {
        result = -1;
    }
    services().feedback->setBusy(false);
    return result;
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
}

MARVOLAN_REGISTER_RESET(modComboHelpers::reset)
