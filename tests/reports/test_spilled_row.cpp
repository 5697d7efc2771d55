// The rows a report spills to its temporary file come back as they went, each value of its kind, whether
// written out or as "the same as above".

#include "reports/SpilledRow.h"
#include "support/TestFixture.h"

#include <QDateTime>
#include <QTimeZone>
#include <limits>

// Writes rows with SpilledRow::write, each against the row before it, and reads them back in order
// with SpilledRow::read, each against the row read before it. Every value is then checked by
// difference, which also compares kind, validity and nullness, and for text and times finer points
// that plain equality misses. A second test checks that a repeated row costs four bytes plus one
// per value and that every cut-short prefix of a written row is refused. The metatype declaration
// lets a list of rows be a QTest data column.
Q_DECLARE_METATYPE(std::vector<QVariantList>)

namespace {

// Both the same value of the same kind, as the report would print and group it.
QString difference(const QVariant& want, const QVariant& got)
{
    // Kinds come first: a null QString and an empty one differ only in isNull, and QVariant()
    // differs from a typed null by validity.
    if (want.typeId() != got.typeId() || want.isValid() != got.isValid() || want.isNull() != got.isNull())
        return QString("kind %1/%2 valid %3 null %4, got %5/%6 valid %7 null %8")
            .arg(want.typeId())
            .arg(want.typeName())
            .arg(want.isValid())
            .arg(want.isNull())
            .arg(got.typeId())
            .arg(got.typeName())
            .arg(got.isValid())
            .arg(got.isNull());
    switch (want.typeId()) {
    case QMetaType::QString:
        // QString's == counts null and empty text as equal, so nullness is compared on its own.
        if (want.toString().isNull() != got.toString().isNull() || want.toString() != got.toString())
            return QString("text \"%1\" (null %2), got \"%3\" (null %4)")
                .arg(want.toString())
                .arg(want.toString().isNull())
                .arg(got.toString())
                .arg(got.toString().isNull());
        return {};
    case QMetaType::QDateTime: {
        const QDateTime a = want.toDateTime(), b = got.toDateTime();
        // QDateTime's == compares instants. If local time is UTC, LocalTime 10:00 equals UTC
        // 10:00, so spec, offset and zone are compared as well.
        if (a.timeSpec() != b.timeSpec() || a.date() != b.date() || a.time() != b.time() ||
            a.offsetFromUtc() != b.offsetFromUtc() || a.timeZone() != b.timeZone())
            return "time " + a.toString(Qt::ISODateWithMs) + " " + a.timeZone().id() + ", got " +
                   b.toString(Qt::ISODateWithMs) + " " + b.timeZone().id();
        return {};
    }
    default:
        return want == got ? QString() : QString("value %1, got %2").arg(want.toString(), got.toString());
    }
}

// The offset counts only with Qt::OffsetFromUTC; with the other specs it is ignored.
QVariant at(int y, int mo, int d, int h, Qt::TimeSpec zone, int offset = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, 0), zone, offset);
}

// Date and time are fixed, so rows built this way differ only by their zone.
QVariant inZone(const char* zone)
{
    return QDateTime(QDate(2026, 12, 15), QTime(10, 0), QTimeZone(zone));
}

} // namespace

class TestSpilledRow : public QObject
{
    Q_OBJECT
    TestFixture fx;

private slots:
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    void rowsComeBackAsTheyWent_data()
    {
        QTest::addColumn<std::vector<QVariantList>>("rows");
        const QVariant nullText = QVariant(QString());
        const QVariant emptyText = QVariant(QString(""));
        // Has the QString kind but holds no value, unlike QVariant(), which has no kind at all.
        const QVariant typedNull = QVariant(QMetaType::fromType<QString>());
        const qlonglong least = std::numeric_limits<qlonglong>::min();
        const qlonglong most = std::numeric_limits<qlonglong>::max();
        // Any row after the first may be written as "same as above", so these two orders check
        // that null and empty text are never taken for each other.
        QTest::newRow("null text under empty text") << std::vector<QVariantList>{{emptyText}, {nullText}};
        QTest::newRow("empty text under null text") << std::vector<QVariantList>{{nullText}, {emptyText}};
        // The third row equals the second, so the repeat path is checked over all four
        // empty-looking values.
        QTest::newRow("null text, empty text, no value, a typed Null")
            << std::vector<QVariantList>{{nullText, emptyText, QVariant(), typedNull},
                                         {emptyText, nullText, typedNull, QVariant()},
                                         {emptyText, nullText, typedNull, QVariant()}};
        QTest::newRow("same local time, other offsets")
            << std::vector<QVariantList>{{at(2026, 12, 15, 10, Qt::OffsetFromUTC, 3600)},
                                         {at(2026, 12, 15, 10, Qt::OffsetFromUTC, 7200)},
                                         {at(2026, 12, 15, 10, Qt::OffsetFromUTC, -18000)}};
        QTest::newRow("same local time, other zones") << std::vector<QVariantList>{
            {inZone("Europe/Berlin")}, {inZone("America/New_York")}, {inZone("Asia/Tokyo")}};
        QTest::newRow("same wall time, local and UTC")
            << std::vector<QVariantList>{{at(2026, 12, 15, 10, Qt::LocalTime)},
                                         {at(2026, 12, 15, 10, Qt::UTC)},
                                         {at(2026, 12, 15, 10, Qt::LocalTime)}};
        // The last row's int values must come back as int, not qlonglong, because difference
        // compares typeId.
        QTest::newRow("64-bit extremes") << std::vector<QVariantList>{
            {least, most, qlonglong(0), qlonglong(-1)},
            {most, least, qlonglong(-1), qlonglong(0)},
            {most, least, qlonglong(-1), qlonglong(0)},
            {QVariant(std::numeric_limits<int>::min()), QVariant(std::numeric_limits<int>::max()),
             QVariant(-0.0), QVariant(std::numeric_limits<double>::max())}};
        // Rows 2 and 4 repeat the row above them. Row 3 changes only the text's case, the hour,
        // and two kinds, and row 5 changes every column.
        QTest::newRow("repeated values") << std::vector<QVariantList>{
            {qlonglong(7), "Printer jams", at(2026, 2, 23, 10, Qt::LocalTime), QVariant(), nullText},
            {qlonglong(7), "Printer jams", at(2026, 2, 23, 10, Qt::LocalTime), QVariant(), nullText},
            {qlonglong(7), "printer jams", at(2026, 2, 23, 11, Qt::LocalTime), "note", emptyText},
            {qlonglong(7), "printer jams", at(2026, 2, 23, 11, Qt::LocalTime), "note", emptyText},
            {qlonglong(8), QByteArray("\0\1", 2), QVariant(true), QVariant(QDate(2026, 2, 23)), "x"}};
    }
    void rowsComeBackAsTheyWent()
    {
        QFETCH(std::vector<QVariantList>, rows);
        QByteArray bytes;
        // Starts empty, so the first row has nothing to repeat.
        QVariantList above;
        for (const QVariantList& row : rows) {
            SpilledRow::write(bytes, row, above);
            above = row;
        }
        const char* p = bytes.constData();
        const char* const end = p + bytes.size();
        QVariantList read;
        for (size_t r = 0; r < rows.size(); ++r) {
            // A copy is needed because read refills read, while the row before must stay the
            // reference, as above was for write.
            const QVariantList before = read;
            QVERIFY2(SpilledRow::read(p, end, read, before), qPrintable(QString::number(r)));
            QCOMPARE(read.size(), rows[r].size());
            for (qsizetype c = 0; c < read.size(); ++c) {
                const QString wrong = difference(rows[r][c], read[c]);
                QVERIFY2(wrong.isEmpty(),
                         qPrintable(QString("row %1 column %2: %3").arg(r).arg(c).arg(wrong)));
            }
        }
        // Every written byte must be used up by the reads, with nothing left over.
        QVERIFY(p == end);
    }

    // A row the same as the one above takes a byte a value; bytes that end too soon are no row.
    void repeatedRowsAreShortAndCutRowsRefused()
    {
        const QVariantList row{qlonglong(42), QString("Incident 42: the order entry screen stops"),
                               QDateTime(QDate(2026, 2, 23), QTime(10, 0))};
        QByteArray first;
        SpilledRow::write(first, row, {});
        QByteArray again;
        SpilledRow::write(again, row, row);
        // Three values take 4 + 3 = 7 bytes.
        QCOMPARE(again.size(), qsizetype(sizeof(qint32)) + row.size());
        // Written out in full, the row carries its 41-character text and the other values, so it
        // must be over 80 bytes longer.
        QVERIFY(first.size() > again.size() + 80);
        // Each strict prefix, from empty up to one byte short, must be refused.
        for (qsizetype cut = 0; cut < first.size(); ++cut) {
            const char* p = first.constData();
            QVariantList read;
            QVERIFY2(!SpilledRow::read(p, p + cut, read, {}), qPrintable(QString::number(cut)));
        }
    }
};

MARVOLAN_TEST_MAIN(TestSpilledRow)
#include "test_spilled_row.moc"
