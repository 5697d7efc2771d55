/*
 * Encodes and decodes report rows for the spill file. write puts the value count, then a one-byte
 * tag and its payload for each value, in host byte order. read walks a pointer through the buffer
 * and checks every length against end before it copies anything. Both sides must be given the same
 * previous row, because a Same tag is resolved from it. Types without a tag of their own are
 * serialized through QDataStream as Other.
 */
#include "reports/SpilledRow.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QTimeZone>

void SpilledRow::write(QByteArray& out, const QVariantList& row, const QVariantList& above)
{
    put(out, qint32(row.size()));
    // The row above is only used when it has as many values; for the first row, or one of another
    // width, every value is written in full, and read makes the same test against n.
    const bool hasAbove = above.size() == row.size();
    for (qsizetype i = 0; i < row.size(); ++i) {
        const QVariant& v = row[i];
        // Same is tried first; same() is false for invalid values, so an invalid value is never
        // written as Same.
        if (hasAbove && same(v, above[i])) {
            put(out, quint8(Same));
            continue;
        }
        if (!v.isValid()) {
            put(out, quint8(Invalid));
            continue;
        }
        if (v.isNull()) {
            put(out, quint8(Null));
            // The type id is kept so that read can rebuild a null of the same type.
            put(out, qint32(v.typeId()));
            continue;
        }
        switch (v.typeId()) {
        case QMetaType::QString: {
            const QString& s = *static_cast<const QString*>(v.constData());
            // A null QString held in a variant that is not itself null gets its own tag, so it
            // does not come back as an empty string.
            if (s.isNull()) {
                put(out, quint8(NullString));
                break;
            }
            put(out, quint8(String));
            put(out, qint32(s.size()));
            // The raw UTF-16 code units are written, and the count is in QChars, not bytes; read
            // multiplies it by sizeof(QChar).
            out.append(reinterpret_cast<const char*>(s.constData()), s.size() * qsizetype(sizeof(QChar)));
            break;
        }
        case QMetaType::LongLong:
            put(out, quint8(LongLong));
            put(out, v.toLongLong());
            break;
        case QMetaType::Int:
            put(out, quint8(Int));
            put(out, qint32(v.toInt()));
            break;
        case QMetaType::Double:
            put(out, quint8(Double));
            put(out, v.toDouble());
            break;
        case QMetaType::QDateTime: {
            const QDateTime& d = *static_cast<const QDateTime*>(v.constData());
            // Only local and UTC times take the compact form of a Julian day plus milliseconds;
            // offset and zone times, and invalid ones, go through other() so that they keep their
            // offset or zone.
            if (d.isValid() && (d.timeSpec() == Qt::LocalTime || d.timeSpec() == Qt::UTC)) {
                put(out, quint8(DateTime));
                put(out, quint8(d.timeSpec()));
                put(out, qint64(d.date().toJulianDay()));
                put(out, qint32(d.time().msecsSinceStartOfDay()));
                break;
            }
            other(out, v);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray& b = *static_cast<const QByteArray*>(v.constData());
            put(out, quint8(Bytes));
            put(out, qint32(b.size()));
            out.append(b);
            break;
        }
        default:
            other(out, v);
            break;
        }
    }
}

bool SpilledRow::read(const char*& p, const char* end, QVariantList& row, const QVariantList& above)
{
    qint32 n = 0;
    // A negative count or one above 100000 is taken as damaged data, so the reserve below never
    // gets a huge size.
    if (!get(p, end, n) || n < 0 || n > 100000)
        return false;
    // On a false return, row holds the values read up to that point.
    row.clear();
    row.reserve(n);
    const bool hasAbove = above.size() == n;
    for (qint32 i = 0; i < n; ++i) {
        quint8 tag = 0;
        if (!get(p, end, tag))
            return false;
        switch (tag) {
        case Same:
            if (!hasAbove)
                return false;
            row << above[i];
            break;
        case Invalid:
            row << QVariant();
            break;
        case Null: {
            qint32 type = 0;
            if (!get(p, end, type))
                return false;
            row << QVariant(QMetaType(type));
            break;
        }
        case String: {
            qint32 size = 0;
            // The length is checked against the bytes left before the string is built: size 3
            // needs 6 bytes.
            if (!get(p, end, size) || size < 0 || end - p < qsizetype(size) * qsizetype(sizeof(QChar)))
                return false;
            row << QVariant(QString(reinterpret_cast<const QChar*>(p), size));
            p += qsizetype(size) * qsizetype(sizeof(QChar));
            break;
        }
        case NullString:
            row << QVariant(QString());
            break;
        case LongLong: {
            qint64 x = 0;
            if (!get(p, end, x))
                return false;
            row << QVariant(qlonglong(x));
            break;
        }
        case Int: {
            qint32 x = 0;
            if (!get(p, end, x))
                return false;
            row << QVariant(int(x));
            break;
        }
        case Double: {
            double x = 0;
            if (!get(p, end, x))
                return false;
            row << QVariant(x);
            break;
        }
        case DateTime: {
            quint8 zone = 0;
            qint64 day = 0;
            qint32 ms = 0;
            if (!get(p, end, zone) || !get(p, end, day) || !get(p, end, ms))
                return false;
            // The spec byte written by write is cast back, so LocalTime and UTC come back as they
            // were.
            row << QVariant(QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(ms),
                                      Qt::TimeSpec(zone)));
            break;
        }
        // Both tags carry a length-prefixed payload; Bytes is used as it is, Other is decoded as a
        // QVariant.
        case Bytes:
        case Other: {
            qint32 size = 0;
            if (!get(p, end, size) || size < 0 || end - p < size)
                return false;
            QByteArray bytes(p, size);
            p += size;
            if (tag == Bytes) {
                row << QVariant(bytes);
                break;
            }
            QDataStream in(bytes);
            QVariant v;
            in >> v;
            // A payload that QDataStream cannot decode fails the whole row.
            if (in.status() != QDataStream::Ok)
                return false;
            row << v;
            break;
        }
        // An unknown tag means the bytes are not a row.
        default:
            return false;
        }
    }
    return true;
}

void SpilledRow::other(QByteArray& out, const QVariant& v)
{
    QByteArray bytes;
    {
        QDataStream s(&bytes, QIODevice::WriteOnly);
        s << v;
    }
    put(out, quint8(Other));
    put(out, qint32(bytes.size()));
    out.append(bytes);
}

bool SpilledRow::same(const QVariant& v, const QVariant& above)
{
    // A different type or nullness, or an invalid value, is never "same".
    if (v.typeId() != above.typeId() || v.isNull() != above.isNull() || !v.isValid())
        return false;
    // Two nulls of the same type are alike; read hands back the value above, which is a null of
    // that type.
    if (v.isNull())
        return true;
    // Only strings, 64-bit integers and date-times are compared; every other type is written in
    // full each time.
    switch (v.typeId()) {
    case QMetaType::QString: {
        const QString& a = *static_cast<const QString*>(v.constData());
        const QString& b = *static_cast<const QString*>(above.constData());
        // Null and empty strings compare equal with ==, so their nullness is checked first.
        return a.isNull() == b.isNull() && a == b;
    }
    case QMetaType::LongLong:
        return v.toLongLong() == above.toLongLong();
    case QMetaType::QDateTime: {
        const QDateTime& a = *static_cast<const QDateTime*>(v.constData());
        const QDateTime& b = *static_cast<const QDateTime*>(above.constData());
        if (a.timeSpec() != b.timeSpec() || !a.isValid() || !b.isValid() || a.date() != b.date() ||
            a.time() != b.time())
            return false;
        // The same clock time at another offset or in another zone is another moment; a local or UTC
        // time's offset follows from its date and time.
        switch (a.timeSpec()) {
        case Qt::OffsetFromUTC:
            return a.offsetFromUtc() == b.offsetFromUtc();
        case Qt::TimeZone:
            return a.timeZone() == b.timeZone();
        default:
            return true;
        }
    }
    default:
        return false;
    }
}
