#include "ReportTestSupport.h"

#include "common/AppError.h"
#include "data/ConnectionAdapter.h"
#include "data/DatabaseSetup.h"
#include "reports/ReportLayout.h"
#include "reports/ReportOutput.h"
#include "reports/ReportScratchFile.h"
#include "reports/ReportText.h"
#include "reports/modReports.h"
#include "support/TestDatabase.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ReportTest;

namespace {

// Portrait Letter with the list reports' margins: the body runs from 720 to 15,480 without a footer.
constexpr int Top = 720;
constexpr int Left = 1080;
constexpr int PageHeight = 15840;

ReportData rowsOf(const QStringList& columns, const QList<QVariantList>& rows)
{
    ReportData d;
    d.columns = columns;
    for (const QVariantList& r : rows)
        d.rows.push_back(r);
    return d;
}

// Rows (group, name): count rows of each group in turn.
ReportData groupedRows(const QList<QPair<QVariant, int>>& groups)
{
    ReportData d;
    d.columns = {"Grp", "Name"};
    for (const auto& [group, count] : groups)
        for (int i = 1; i <= count; ++i)
            d.rows.push_back({group, group.toString() + QString::number(i)});
    return d;
}

// The page (1-based) and item of the first text reading text; page 0 when it is nowhere.
QPair<int, const ReportItem*> locate(const ReportDocument& doc, const QString& text)
{
    for (int p = 0; p < doc.pageCount(); ++p)
        if (const ReportItem* item = find(doc.page(p), text))
            return {p + 1, item};
    return {0, nullptr};
}

// A grouped layout: group header "GrpHeader" (field txtGrp), detail (field txtName), footer.
struct Grouped
{
    ReportLayout layout{"rptTest", 9990};
    ReportSection* header;
    ReportSection* detail;
    ReportSection* footer;

    Grouped(int headerHeight, int detailHeight, int footerHeight = 0)
    {
        header = &layout.addSection(SectionKind::GroupHeader, "GrpHeader", headerHeight);
        header->groupBy = "Grp";
        header->addField("txtGrp", {0, 0, 3000, 270}, "Grp");
        detail = &layout.addSection(SectionKind::Detail, "Detail", detailHeight);
        detail->addField("txtName", {0, 0, 3000, 270}, "Name");
        footer = &layout.addSection(SectionKind::GroupFooter, "GrpFooter", footerHeight);
    }
};

// The files this process holds open in folder; one without a name shows as "<folder>/#<n> (deleted)".
int filesOpenIn(const QString& folder)
{
    int n = 0;
    const QDir fds("/proc/self/fd");
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t len =
            ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
        if (len > 0 && QString::fromLocal8Bit(target, len).startsWith(folder + '/'))
            ++n;
    }
    return n;
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The temporary folder of the process pointed at a new empty folder while the object lives.
class OwnTempFolder
{
public:
    OwnTempFolder() : m_before(qgetenv("TMPDIR")) { qputenv("TMPDIR", QFile::encodeName(path())); }
    ~OwnTempFolder()
    {
        if (m_before.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_before);
    }
    OwnTempFolder(const OwnTempFolder&) = delete;
    OwnTempFolder& operator=(const OwnTempFolder&) = delete;
    QString path() const { return QDir(m_dir.path()).canonicalPath(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_before;
};

// Nums (N, T) of rows 1..count in a SQLite file; T long enough that a few rows pass a small budget.
QString numbersDatabase(TestDatabase& db, const TestFixture& fx, int count)
{
    const QString connect = db.createEmpty(TestDatabase::SQLite, fx);
    {
        QSqlQuery q(db.open());
        if (!q.exec("CREATE TABLE Nums (N INTEGER PRIMARY KEY, T TEXT)") ||
            !q.exec(
                QString(
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                    "INSERT INTO Nums SELECT i, 'Row ' || i || ' with a few words to make it long' FROM n")
                    .arg(count)))
            QTest::qFail(qPrintable(q.lastError().text()), __FILE__, __LINE__);
    }
    db.close();
    return connect;
}

// The query over Nums; past row failAt (0: never) each row fails as it is read (an integer overflow).
QString numbersQuery(int failAt = 0)
{
    if (failAt == 0)
        return "SELECT N, T FROM Nums ORDER BY N";
    return QString("SELECT N, CASE WHEN N > %1 THEN abs(-9223372036854775807 - 1 + 0 * N) ELSE T END AS T "
                   "FROM Nums ORDER BY N")
        .arg(failAt);
}

// A layout printing Nums.T, one line a row.
void numbersLayout(ReportLayout& layout)
{
    layout.addSection(SectionKind::Detail, "Detail", 300).addField("txtT", {0, 0, 6000, 270}, "T");
}

// The child of reportEndedBySigtermLeavesNoFile: runs a report of Nums whose rows spill and whose pages
// spool, says how many files it holds open in the temporary folder, once the run is at stage ("running":
// rows and pages on the way; "viewing": the run over, its pages kept as for a viewer), and waits to be
// ended.
constexpr char KilledRunVariable[] = "MARVOLAN_TEST_KILLED_RUN";

int runUntilEnded(const QString& connect, const QString& stage)
{
    ::alarm(300); // ends by itself should the test that started it be gone
    ReportDataControl::setHeldBytes(4096);
    ReportDocument::setHeldBytes(1);
    ReportLayout layout("rptKilled", 9990);
    numbersLayout(layout);
    layout.dataControl().connectionString = connect;
    layout.dataControl().sql = numbersQuery();
    const QString folder = QDir(QDir::tempPath()).canonicalPath();
    const auto waitToBeEnded = [&folder] {
        std::printf("open %d\n", filesOpenIn(folder));
        std::fflush(stdout);
        for (;;)
            ::pause();
    };
    layout.progress = [&](int rows, int pages) {
        if (stage == "running" && rows > 2000 && pages > 2)
            waitToBeEnded();
        return true;
    };
    if (!layout.run()) {
        std::printf("failed %s\n", qPrintable(layout.failure()));
        std::fflush(stdout);
        return 1;
    }
    waitToBeEnded();
    return 0;
}

// SQLite's files seen through a layer whose reads of the sort's scratch files fail, as on a failing disk
// under the temporary folder, while switched on: they come back half empty and said whole (SQLite then
// gives its corruption code), fail with EIO as a read error, or fail with EIO as the system's own layer
// tells it (as the file system's damage, which SQLite gives as a damaged database). Other files are read
// as they are. It lies on the system's own layer, under the program's.
class FailingSortFiles
{
public:
    enum Failure { None, ReadBackWrong, ReadFails, ReadFailsAsDamage, WriteFull };
    static inline std::atomic<int> failure{None};

    FailingSortFiles()
    {
        s_real = sqlite3_vfs_find("unix");
        s_vfs = *s_real;
        s_vfs.zName = "failing-sort-files";
        s_vfs.szOsFile = int(sizeof(File)) + s_real->szOsFile;
        s_vfs.xOpen = open;
        sqlite3_vfs_register(&s_vfs, 1);
    }
    ~FailingSortFiles()
    {
        failure = None;
        sqlite3_vfs_register(s_real, 1);
        sqlite3_vfs_unregister(&s_vfs);
    }
    FailingSortFiles(const FailingSortFiles&) = delete;
    FailingSortFiles& operator=(const FailingSortFiles&) = delete;

private:
    struct File
    {
        sqlite3_file base;
        sqlite3_file* real;
        bool sortFile;
    };
    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
    static int open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags)
    {
        auto* file = reinterpret_cast<File*>(f);
        file->real = reinterpret_cast<sqlite3_file*>(file + 1);
        file->sortFile = (flags & SQLITE_OPEN_TEMP_JOURNAL) != 0;
        const int rc = s_real->xOpen(s_real, name, file->real, flags, outFlags);
        f->pMethods = file->real->pMethods ? &s_methods : nullptr;
        return rc;
    }
    static int read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
    {
        if (reinterpret_cast<File*>(f)->sortFile) {
            if (failure == ReadFails || failure == ReadFailsAsDamage) {
                errno = EIO;
                return failure == ReadFails ? SQLITE_IOERR_READ : SQLITE_IOERR_CORRUPTFS;
            }
            if (failure == ReadBackWrong && amount > 64) {
                const int rc = real(f)->pMethods->xRead(real(f), buffer, amount, offset);
                std::memset(static_cast<char*>(buffer) + amount / 2, 0, size_t(amount - amount / 2));
                return rc;
            }
        }
        return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
    }
    static inline sqlite3_vfs* s_real = nullptr;
    static inline sqlite3_vfs s_vfs{};
    static inline const sqlite3_io_methods s_methods = {
        3,
        [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); },
        read,
        [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
            // What the system's layer answers when the disk has no room left.
            if (reinterpret_cast<File*>(f)->sortFile && failure == WriteFull) {
                errno = ENOSPC;
                return SQLITE_FULL;
            }
            return real(f)->pMethods->xWrite(real(f), b, n, o);
        },
        [](sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); },
        [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); },
        [](sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); },
        [](sqlite3_file* f, int lock) { return real(f)->pMethods->xLock(real(f), lock); },
        [](sqlite3_file* f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); },
        [](sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); },
        [](sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); },
        [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); },
        [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); },
        [](sqlite3_file* f, int page, int size, int extend, void volatile** p) {
            return real(f)->pMethods->xShmMap(real(f), page, size, extend, p);
        },
        [](sqlite3_file* f, int offset, int n, int flags) {
            return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
        },
        [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); },
        [](sqlite3_file* f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); },
        [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** p) {
            return real(f)->pMethods->xFetch(real(f), offset, amount, p);
        },
        [](sqlite3_file* f, sqlite3_int64 offset, void* p) {
            return real(f)->pMethods->xUnfetch(real(f), offset, p);
        },
    };
};

} // namespace

class TestReportEngine : public QObject
{
    Q_OBJECT
    TestFixture fx;

private slots:
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    // Event code names controls and columns in any case, per row; what it changes prints on that row,
    // and controls added after the first look-up are found too.
    void eventsReachControlsAndColumnsByAnyCaseEveryRow()
    {
        ReportLayout layout("rptTest", 9990);
        auto& detail = layout.addSection(SectionKind::Detail, "Detail", 360);
        detail.addField("txtName", {0, 0, 3000, 270}, "NAME");
        detail.addLabel("lblLine", {3000, 0, 3000, 270});
        detail.addLabel("lblOdd", {6000, 0, 1500, 270}, "odd");
        detail.addField("txtDay", {7500, 0, 1500, 270}, "day").setFormat("MM/DD/YYYY");
        QVERIFY(layout.control("LBLLINE"));
        QVERIFY(!layout.control("lblNone"));
        auto& footer = layout.addSection(SectionKind::ReportFooter, "ReportFooter", 360);
        footer.addLabel("lblTotal", {0, 0, 3000, 270});
        QCOMPARE(layout.control(QString("LblTotal")), footer.controls().back().get());
        int rows = 0;
        layout.onFormat("DETAIL", [&] {
            ++rows;
            layout.setCaption("LBLline", layout.field("name").toString() + " / " +
                                             layout.field(QString("No")).toString());
            layout.setVisible("lblodd", rows % 2 == 1);
            layout.setCaption("lblNone", "nowhere"); // no such control: nothing happens
        });
        layout.onFormat("reportfooter", [&] { layout.setCaption("LBLTOTAL", QString("%1 rows").arg(rows)); });
        layout.dataControl().setRows(
            rowsOf({"Name", "No", "Day"},
                   {{"a", 1, QDate(2011, 3, 7)}, {"b", 2, QDate(2011, 3, 8)}, {"c", 3, QDate(2011, 3, 9)}}));
        QVERIFY(layout.run());
        const QStringList printed = texts(layout.document().page(0));
        QCOMPARE(printed, QStringList({"a", "a / 1", "odd", "03/07/2011", "b", "b / 2", "03/08/2011", "c",
                                       "c / 3", "odd", "03/09/2011", "3 rows"}));
    }

    void bandsSitAtTheirTwipPositions()
    {
        ReportLayout layout("rptTest", 9990);
        layout.addSection(SectionKind::ReportHeader, "ReportHeader", 500)
            .addLabel("lblTitle", {90, 100, 3000, 270}, "Title");
        layout.addSection(SectionKind::PageHeader, "PageHeader", 300)
            .addLabel("lblHead", {0, 0, 3000, 270}, "Heading");
        auto& detail = layout.addSection(SectionKind::Detail, "Detail", 360);
        detail.addField("txtName", {90, 0, 3000, 270}, "Name");
        detail.addField("txtNo", {4000, 0, 900, 270}, "No").setAlign(ReportAlign::Right).setFormat("#,##0");
        detail.addField("txtMid", {5000, 0, 2000, 270}, "Name").setAlign(ReportAlign::Center);
        layout.addSection(SectionKind::PageFooter, "PageFooter", 540)
            .addLabel("lblFoot", {90, 270, 3000, 270}, "Foot");
        layout.dataControl().setRows(rowsOf({"Name", "No"}, {{"a", 1234}, {"b", 5}}));
        QVERIFY(layout.run());
        const ReportDocument& doc = layout.document();
        QCOMPARE(int(doc.pageCount()), 1);
        QCOMPARE(doc.pageSize, QSizeF(12240, 15840));
        const ReportPage& page = doc.page(0);
        QCOMPARE(find(page, "Title")->rect.top(), double(Top + 100));
        QCOMPARE(find(page, "Title")->x, double(Left + 90));
        QCOMPARE(find(page, "Heading")->rect.top(), double(Top + 500));
        QCOMPARE(find(page, "a")->rect.top(), double(Top + 800));
        QCOMPARE(find(page, "b")->rect.top(), double(Top + 800 + 360));
        QCOMPARE(find(page, "Foot")->rect.top(), double(PageHeight - 360 - 540 + 270));
        // Right-aligned text ends at its box's right edge; centred text is centred in it.
        const ReportItem* number = find(page, "1,234");
        QVERIFY(number);
        QVERIFY(qAbs(number->x + ReportText::width(number->font, "1,234") - (Left + 4900)) < 0.01);
        const ReportItem* mid = find(page, "a");
        Q_UNUSED(mid);
        const ReportItem* centred = nullptr;
        for (const ReportItem& item : page.items)
            if (item.text == "b" && item.rect.left() == Left + 5000)
                centred = &item;
        QVERIFY(centred);
        QVERIFY(qAbs(centred->x - (Left + 6000 - ReportText::width(centred->font, "b") / 2)) < 0.01);

        layout.orientation = 2;
        ReportLayout landscape("rptWide", 14760);
        landscape.orientation = 2;
        landscape.addSection(SectionKind::Detail, "Detail", 300).addField("f", {0, 0, 100, 270}, "Name");
        landscape.dataControl().setRows(rowsOf({"Name"}, {{"x"}}));
        QVERIFY(landscape.run());
        QCOMPARE(landscape.document().pageSize, QSizeF(15840, 12240));
    }

    void keepRulesMoveGroupsToTheNextPage_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("keep");
        QTest::addColumn<int>("headerPage");
        QTest::addColumn<int>("firstRowPage");
        QTest::addColumn<int>("rowsOfB");
        // A group of 10 rows leaves room for the next header and one row, not its three rows;
        // a group of 11 leaves room for the header alone. A page holds 12 rows.
        QTest::newRow("no keep, header and row fit") << 10 << int(Keep::None) << 1 << 1 << 3;
        QTest::newRow("no keep, only the header fits") << 11 << int(Keep::None) << 1 << 2 << 3;
        QTest::newRow("with first row, both fit") << 10 << int(Keep::FirstDetail) << 1 << 1 << 3;
        QTest::newRow("with first row, only the header fits") << 11 << int(Keep::FirstDetail) << 2 << 2 << 3;
        QTest::newRow("whole group does not fit") << 10 << int(Keep::WholeGroup) << 2 << 2 << 3;
        QTest::newRow("whole group fits on no page") << 10 << int(Keep::WholeGroup) << 1 << 1 << 13;
    }
    void keepRulesMoveGroupsToTheNextPage()
    {
        QFETCH(int, before);
        QFETCH(int, keep);
        QFETCH(int, headerPage);
        QFETCH(int, firstRowPage);
        QFETCH(int, rowsOfB);
        Grouped g(300, 1200);
        g.header->keep = Keep(keep);
        g.layout.dataControl().setRows(groupedRows({{"A", before}, {"B", rowsOfB}}));
        QVERIFY(g.layout.run());
        const ReportDocument& doc = g.layout.document();
        QCOMPARE(locate(doc, "B").first, headerPage);
        QCOMPARE(locate(doc, "B1").first, firstRowPage);
        // Nothing is drawn below the body.
        for (int p = 0; p < doc.pageCount(); ++p)
            for (const ReportItem& item : doc.page(p).items)
                QVERIFY(item.rect.bottom() <= PageHeight - 360 + 0.5);
    }

    // A group kept whole that fits a fresh page but not the rest of this one moves only from a page that
    // holds more than headings: under a report header and headings alone it starts here and goes on.
    void groupKeptWholeLeavesNoPageOfHeadingsAlone_data()
    {
        QTest::addColumn<bool>("outerHeading");
        QTest::addColumn<int>("rowsBefore");
        QTest::addColumn<int>("firstRowPage");
        QTest::newRow("under the report header") << false << 0 << 1;
        QTest::newRow("under an outer heading") << true << 0 << 1;
        QTest::newRow("after rows") << true << 1 << 2;
    }
    void groupKeptWholeLeavesNoPageOfHeadingsAlone()
    {
        QFETCH(bool, outerHeading);
        QFETCH(int, rowsBefore);
        QFETCH(int, firstRowPage);
        ReportLayout layout("rptTest", 9990);
        layout.addSection(SectionKind::ReportHeader, "ReportHeader", 6000)
            .addLabel("lblTitle", {0, 0, 3000, 270}, "Title");
        if (outerHeading) {
            auto& outer = layout.addSection(SectionKind::GroupHeader, "OuterHeader", 300);
            outer.groupBy = "O";
            outer.keep = Keep::FirstDetail;
            outer.addField("txtO", {0, 0, 2000, 270}, "O");
        }
        auto& inner = layout.addSection(SectionKind::GroupHeader, "InnerHeader", 300);
        inner.groupBy = "I";
        inner.keep = Keep::WholeGroup;
        inner.addField("txtI", {0, 0, 2000, 270}, "I");
        layout.addSection(SectionKind::Detail, "Detail", 1200).addField("txtN", {0, 0, 2000, 270}, "N");
        layout.addSection(SectionKind::GroupFooter, "InnerFooter", 0);
        if (outerHeading)
            layout.addSection(SectionKind::GroupFooter, "OuterFooter", 0);
        // The group of nine rows (11,100) fits a page (14,760) but not what the header leaves (8,760).
        QList<QVariantList> rows;
        for (int i = 0; i < rowsBefore; ++i)
            rows.push_back({"o", "before", QString("b%1").arg(i)});
        for (int i = 0; i < 9; ++i)
            rows.push_back({"o", "kept", QString("k%1").arg(i)});
        layout.dataControl().setRows(rowsOf({"O", "I", "N"}, rows));
        QVERIFY(layout.run());
        const ReportDocument& doc = layout.document();
        QCOMPARE(locate(doc, "kept").first, firstRowPage);
        QCOMPARE(locate(doc, "k0").first, firstRowPage);
        QCOMPARE(locate(doc, "k8").first, 2);
        for (int p = 0; p < doc.pageCount(); ++p) {
            bool row = false;
            for (const QString& t : texts(doc.page(p)))
                row = row || t.startsWith('k') || t.startsWith('b');
            QVERIFY2(row, qPrintable(QString("page %1: ").arg(p + 1) + texts(doc.page(p)).join('|')));
        }
    }

    // A group kept whole that is taller than a page fits no page: its pages are made as its rows come,
    // not once its footer is formatted, so that no more than a page or so of its bands waits at any time.
    // Under an outer heading kept with its first row, after a group that fits and alone in the report.
    void groupKeptWholeTallerThanAPageIsPagedAsItsRowsCome_data()
    {
        QTest::addColumn<bool>("outerHeading");
        QTest::addColumn<int>("rowsBefore");
        QTest::addColumn<int>("bigHeaderPage"); // where the tall group's heading prints
        QTest::newRow("alone") << false << 0 << 1;
        QTest::newRow("after a group that fits") << false << 5 << 1;
        QTest::newRow("under an outer heading") << true << 0 << 1;
        QTest::newRow("under an outer heading, after a group") << true << 5 << 1;
    }
    void groupKeptWholeTallerThanAPageIsPagedAsItsRowsCome()
    {
        QFETCH(bool, outerHeading);
        QFETCH(int, rowsBefore);
        QFETCH(int, bigHeaderPage);
        ReportLayout layout("rptTest", 9990);
        layout.addSection(SectionKind::PageHeader, "PageHeader", 300)
            .addLabel("lblHead", {0, 0, 3000, 270}, "Heading");
        if (outerHeading) {
            auto& outer = layout.addSection(SectionKind::GroupHeader, "OuterHeader", 300);
            outer.groupBy = "O";
            outer.keep = Keep::FirstDetail;
            outer.addField("txtO", {0, 0, 2000, 270}, "O");
        }
        auto& inner = layout.addSection(SectionKind::GroupHeader, "InnerHeader", 300);
        inner.groupBy = "I";
        inner.keep = Keep::WholeGroup;
        inner.repeat = true;
        inner.addField("txtI", {0, 0, 2000, 270}, "I");
        layout.addSection(SectionKind::Detail, "Detail", 1200).addField("txtN", {0, 0, 2000, 270}, "N");
        layout.addSection(SectionKind::GroupFooter, "InnerFooter", 300)
            .addLabel("lblEnd", {0, 0, 2000, 270}, "End");
        if (outerHeading)
            layout.addSection(SectionKind::GroupFooter, "OuterFooter", 0);
        // A page holds 11 rows under its page header and repeated heading: 300 rows make 28 pages.
        constexpr int Rows = 300;
        constexpr int RowsAPage = 11;
        QList<QVariantList> rows;
        for (int i = 0; i < rowsBefore; ++i)
            rows.push_back({"o", "before", QString("b%1").arg(i)});
        for (int i = 0; i < Rows; ++i)
            rows.push_back({"o", "big", QString("r%1").arg(i)});
        layout.dataControl().setRows(rowsOf({"O", "I", "N"}, rows));
        // At each row of the big group, the pages finished hold all but about two pages of its rows.
        int formatted = 0;
        int mostBehind = 0;
        int pagesAtFooter = -1;
        layout.onFormat("Detail", [&] {
            if (!layout.field("N").toString().startsWith('r'))
                return;
            ++formatted;
            const int done = layout.document().pageCount() * RowsAPage;
            mostBehind = std::max(mostBehind, formatted - done);
        });
        layout.onFormat("InnerFooter", [&] {
            if (layout.field("I").toString() == "big")
                pagesAtFooter = layout.document().pageCount();
        });
        QVERIFY(layout.run());
        QCOMPARE(formatted, Rows);
        QVERIFY2(mostBehind <= 3 * RowsAPage, qPrintable(QString::number(mostBehind)));
        QVERIFY2(pagesAtFooter >= Rows / RowsAPage - 2, qPrintable(QString::number(pagesAtFooter)));
        // Its place is the one a group that fits no page always had: it starts where it is.
        const ReportDocument& doc = layout.document();
        QCOMPARE(locate(doc, "big").first, bigHeaderPage);
        QCOMPARE(locate(doc, "r0").first, bigHeaderPage);
        QCOMPARE(locate(doc, QString("r%1").arg(Rows - 1)).first, doc.pageCount());
        for (int i = 0; i < Rows; ++i)
            QVERIFY(locate(doc, QString("r%1").arg(i)).first > 0);
    }

    void repeatedHeadersAndEventsRunOncePerBand()
    {
        Grouped g(300, 1200, 300);
        g.header->repeat = true;
        g.footer->addField("txtCount", {0, 0, 1000, 270}, "Name").summary = Summary::RunningCount;
        g.layout.control("txtCount")->resetGroup = "GrpHeader";
        int headerEvents = 0, detailEvents = 0, footerEvents = 0;
        QStringList footerEof;
        g.layout.onFormat("GrpHeader", [&] { ++headerEvents; });
        g.layout.onFormat("Detail", [&] { ++detailEvents; });
        g.layout.onFormat("GrpFooter", [&] {
            ++footerEvents;
            footerEof << QString("%1:%2").arg(g.layout.field("Grp").toString()).arg(g.layout.eof());
        });
        g.layout.dataControl().setRows(groupedRows({{"A", 30}, {"B", 2}}));
        QVERIFY(g.layout.run());
        const ReportDocument& doc = g.layout.document();
        // 30 rows of 1,200 under a 300 header: 12 on page 1, then 12 per page after a repeated header.
        QCOMPARE(int(doc.pageCount()), 3);
        for (int p = 1; p < 3; ++p) {
            const ReportItem* repeated = find(doc.page(p), "A");
            QVERIFY2(repeated, qPrintable(QString("page %1").arg(p + 1)));
            QCOMPARE(repeated->rect.top(), double(Top));
        }
        QCOMPARE(detailEvents, 32);
        QCOMPARE(footerEvents, 2);
        QCOMPARE(headerEvents, 2 + 2); // two groups, two repetitions
        // A footer reads its group's last row; only the last footer sees the end of the rows.
        QCOMPARE(footerEof, QStringList({"A:0", "B:1"}));
        QVERIFY(locate(doc, "30").first > 0);
        QCOMPARE(locate(doc, "2").first, 3);
    }

    // A footer that no longer fits goes to the next page with the last row above it, under its group's
    // repeated heading; the next group does not bring the closed one's heading.
    void footerOnANewPageBringsItsHeading()
    {
        Grouped g(300, 1200, 300);
        g.header->repeat = true;
        g.footer->addLabel("lblEnd", {0, 0, 3000, 270}, "End of group");
        // 300 + 12 x 1,200 fills page 1 but for 60 twips.
        g.layout.dataControl().setRows(groupedRows({{"A", 12}, {"B", 1}}));
        QVERIFY(g.layout.run());
        const ReportDocument& doc = g.layout.document();
        QCOMPARE(doc.pageCount(), 2);
        QCOMPARE(texts(doc.page(0)).last(), QString("A11"));
        QCOMPARE(texts(doc.page(1)), QStringList({"A", "A12", "End of group", "B", "B1", "End of group"}));
        QCOMPARE(find(doc.page(1), "A")->rect.top(), double(Top));
        QCOMPARE(find(doc.page(1), "A12")->rect.top(), double(Top + 300));
        QCOMPARE(find(doc.page(1), "End of group")->rect.top(), double(Top + 300 + 1200));
    }

    void nullValuesFormOneGroup()
    {
        Grouped g(300, 300);
        int headers = 0;
        g.layout.onFormat("GrpHeader", [&] { ++headers; });
        g.layout.dataControl().setRows(
            rowsOf({"Grp", "Name"}, {{QVariant(), "n1"}, {QVariant(), "n2"}, {"a", "a1"}, {"a", "a2"}}));
        QVERIFY(g.layout.run());
        QCOMPARE(headers, 2);
    }

    void newPageBeforeIsNotTakenUnderGroupHeadersAlone()
    {
        ReportLayout layout("rptTest", 9990);
        auto& outer = layout.addSection(SectionKind::GroupHeader, "OuterHeader", 300);
        outer.groupBy = "O";
        outer.repeat = true;
        outer.addField("txtO", {0, 0, 2000, 270}, "O");
        auto& inner = layout.addSection(SectionKind::GroupHeader, "InnerHeader", 300);
        inner.groupBy = "I";
        inner.newPage = NewPage::Before;
        inner.addField("txtI", {0, 0, 2000, 270}, "I");
        layout.addSection(SectionKind::Detail, "Detail", 300).addField("txtN", {0, 0, 2000, 270}, "N");
        layout.addSection(SectionKind::GroupFooter, "InnerFooter", 0);
        auto& outerFooter = layout.addSection(SectionKind::GroupFooter, "OuterFooter", 300);
        outerFooter.newPage = NewPage::After;
        // As the activity layout does: once a footer has printed, every outer header starts a page.
        layout.onFormat("OuterFooter", [&] { outer.newPage = NewPage::Before; });
        layout.dataControl().setRows(rowsOf(
            {"O", "I", "N"},
            {{"x", "i1", "r1"}, {"x", "i1", "r2"}, {"x", "i2", "r3"}, {"y", "j1", "r4"}, {"y", "j2", "r5"}}));
        QVERIFY(layout.run());
        const ReportDocument& doc = layout.document();
        // i1 under x on page 1 (only x's header above it); i2 after rows: new page; the footer's page
        // break and y's own break make one page, not two; j1 right under y; j2 after a row: new page.
        QCOMPARE(texts(doc.page(0)), QStringList({"x", "i1", "r1", "r2"}));
        QCOMPARE(texts(doc.page(1)), QStringList({"x", "i2", "r3"}));
        QCOMPARE(texts(doc.page(2)), QStringList({"y", "j1", "r4"}));
        QCOMPARE(texts(doc.page(3)), QStringList({"y", "j2", "r5"}));
        QCOMPARE(int(doc.pageCount()), 4);
    }

    void detailColumnsFillDownThenAcross()
    {
        ReportLayout layout("rptColumns", 9990);
        layout.columns = 3;
        layout.addSection(SectionKind::PageHeader, "PageHeader", 300)
            .addLabel("lblHead", {0, 0, 2000, 270}, "Head");
        layout.addSection(SectionKind::Detail, "Detail", 300).addField("txtN", {0, 0, 1700, 270}, "N");
        ReportData d;
        d.columns = {"N"};
        for (int i = 0; i < 200; ++i)
            d.rows.push_back({QString("n%1").arg(i)});
        layout.dataControl().setRows(d);
        QVERIFY(layout.run());
        const ReportDocument& doc = layout.document();
        // 14,760 of body less the 300 header: 48 rows a column, 144 a page.
        QCOMPARE(int(doc.pageCount()), 2);
        const auto at = [&](int i) { return locate(doc, QString("n%1").arg(i)); };
        QCOMPARE(at(0).second->rect.topLeft(), QPointF(Left, Top + 300));
        QCOMPARE(at(47).second->rect.topLeft(), QPointF(Left, Top + 300 + 47 * 300));
        QCOMPARE(at(48).second->rect.topLeft(), QPointF(Left + 3330, Top + 300));
        QCOMPARE(at(96).second->rect.topLeft(), QPointF(Left + 6660, Top + 300));
        QCOMPARE(at(144).first, 2);
        QCOMPARE(at(144).second->rect.topLeft(), QPointF(Left, Top + 300));
        QVERIFY(find(doc.page(1), "Head"));
    }

    // Held in memory or (a long list) spooled to a file and read back: the same pages.
    void pageNumberAndCountOnEveryPage_data()
    {
        QTest::addColumn<qsizetype>("heldBytes");
        QTest::newRow("held") << ReportDocument::DefaultHeldBytes;
        QTest::newRow("spooled") << qsizetype(16 * 1024);
    }
    void pageNumberAndCountOnEveryPage()
    {
        QFETCH(qsizetype, heldBytes);
        ReportDocument::setHeldBytes(heldBytes);
        const auto restore =
            qScopeGuard([] { ReportDocument::setHeldBytes(ReportDocument::DefaultHeldBytes); });
        ReportLayout layout("rptLong", 9990);
        layout.addSection(SectionKind::Detail, "Detail", 14000).addField("txtN", {0, 0, 1000, 270}, "N");
        auto& footer = layout.addSection(SectionKind::PageFooter, "PageFooter", 540);
        footer.addLabel("lblPageNumber", {4140, 270, 1260, 270}).setAlign(ReportAlign::Right);
        auto& count = footer.addField("txtPageCount", {5400, 270, 540, 270}).setFormat("#,##0");
        count.summary = Summary::PageCount;
        layout.onFormat("PageFooter", [&] {
            layout.setCaption("lblPageNumber",
                              "Page " + ReportText::groupedNumber(layout.pageNumber()) + " of ");
        });
        ReportData d;
        d.columns = {"N"};
        for (int i = 0; i < 1234; ++i)
            d.rows.push_back({i});
        layout.dataControl().setRows(d);
        QVERIFY(layout.run());
        const ReportDocument& doc = layout.document();
        QCOMPARE(int(doc.pageCount()), 1234);
        const ReportItem* number = find(doc.page(999), "Page 1,000 of ");
        const ReportItem* total = find(doc.page(999), "1,234");
        QVERIFY(number && total);
        // The number ends where the count begins: "Page 1,000 of 1,234".
        QVERIFY(qAbs(total->x - (number->x + ReportText::width(number->font, "Page 1,000 of "))) < 1);
        QVERIFY(find(doc.page(0), "Page 1 of "));
        QVERIFY(find(doc.page(0), "1,234"));
        const QString text = ReportOutput::toText(doc).section('\f', 999, 999);
        QVERIFY2(text.contains("Page 1,000 of 1,234"), qPrintable(text));
        // Every page where it was placed, whether read from memory or from the spool.
        for (int p : {0, 1, 617, 1233}) {
            const ReportPage& page = doc.page(p);
            QCOMPARE(texts(page),
                     QStringList(
                         {QString::number(p), "Page " + ReportText::groupedNumber(p + 1) + " of ", "1,234"}));
            QCOMPARE(page.items[0].rect, QRectF(Left, Top, 1000, page.items[0].rect.height()));
            QCOMPARE(page.items[0].baseline, Top + ReportText::ascent(page.items[0].font));
        }
    }

    void valuesPrintThroughTheirFormats_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("stored date") << QVariant("2011-03-07 00:00:00") << "mm/dd/yyyy"
                                     << "03/07/2011";
        QTest::newRow("date time") << QVariant(QDateTime(QDate(2010, 11, 2), QTime(13, 5))) << "mm/dd/yyyy"
                                   << "11/02/2010";
        QTest::newRow("date without format") << QVariant(QDate(2011, 1, 31)) << ""
                                             << "01/31/2011";
        QTest::newRow("null date") << QVariant() << "mm/dd/yyyy"
                                   << "";
        QTest::newRow("zero date") << QVariant("1899-12-30 00:00:00") << "mm/dd/yyyy"
                                   << "";
        QTest::newRow("thousands") << QVariant(1234567) << "#,##0"
                                   << "1,234,567";
        QTest::newRow("small") << QVariant(999) << "#,##0"
                               << "999";
        QTest::newRow("rounded") << QVariant(1234.6) << "#,##0"
                                 << "1,235";
        QTest::newRow("negative") << QVariant(-1234) << "#,##0"
                                  << "-1,234";
        QTest::newRow("null number") << QVariant() << "#,##0"
                                     << "";
        QTest::newRow("plain text") << QVariant("O'Brien Ärger") << ""
                                    << "O'Brien Ärger";
    }
    void valuesPrintThroughTheirFormats()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, format);
        QFETCH(QString, expected);
        QCOMPARE(ReportText::formatValue(value, format), expected);
    }

    void growingFieldRunsOverPages()
    {
        QString text;
        for (int i = 0; text.size() < 64 * 1024; ++i)
            text += QString("word%1 ").arg(i);
        text = text.trimmed();
        ReportLayout layout("rptGrow", 9990);
        auto& detail = layout.addSection(SectionKind::Detail, "Detail", 300);
        detail.addField("txtNotes", {0, 0, 9000, 270}, "Notes").setCanGrow();
        layout.addSection(SectionKind::PageFooter, "PageFooter", 540)
            .addLabel("lblFoot", {0, 270, 1000, 270}, "F");
        layout.dataControl().setRows(rowsOf({"Notes"}, {{text}, {"after"}}));
        QVERIFY(layout.run());
        const ReportDocument& doc = layout.document();
        QVERIFY(doc.pageCount() > 2);
        QStringList lines;
        for (int p = 0; p < doc.pageCount(); ++p) {
            const ReportPage& page = doc.page(p);
            QCOMPARE(texts(page).last(), QString("F"));
            for (const ReportItem& item : page.items)
                if (item.text != "F" && item.text != "after") {
                    lines << item.text;
                    QVERIFY(item.rect.bottom() <= PageHeight - 360 - 540 + 0.5);
                }
        }
        QCOMPARE(lines.join(' '), text);
        // The next row follows the field's last line.
        const ReportItem* after = find(doc.page(doc.pageCount() - 1), "after");
        QVERIFY(after);
        QVERIFY(after->rect.top() >= find(doc.page(doc.pageCount() - 1), lines.last())->rect.bottom() - 0.5);
    }

    // A band taller than a page starts under the rows before it; one that fits a fresh page but not the
    // rest of this one moves to the next page whole.
    void tallBandStartsWhereThereIsRoom_data()
    {
        QTest::addColumn<int>("words");
        QTest::addColumn<int>("firstLinePage");
        QTest::addColumn<bool>("whole");
        QTest::newRow("taller than a page") << 6000 << 1 << false;
        QTest::newRow("fits a fresh page") << 200 << 2 << true;
    }
    void tallBandStartsWhereThereIsRoom()
    {
        QFETCH(int, words);
        QFETCH(int, firstLinePage);
        QFETCH(bool, whole);
        QString text;
        for (int i = 0; i < words; ++i)
            text += QString("word%1 ").arg(i);
        ReportLayout layout("rptGrow", 9990);
        auto& detail = layout.addSection(SectionKind::Detail, "Detail", 300);
        detail.addField("txtNotes", {0, 0, 9000, 270}, "Notes").setCanGrow();
        // Forty rows of 300 leave 2,760 of the page's 14,760.
        QList<QVariantList> rows;
        for (int i = 0; i < 40; ++i)
            rows.push_back({QString("row%1").arg(i)});
        rows.push_back({text.trimmed()});
        layout.dataControl().setRows(rowsOf({"Notes"}, rows));
        QVERIFY(layout.run());
        const ReportDocument& doc = layout.document();
        // The page (1-based) and top of the first line of the text; the last word's page.
        int page = 0, lastPage = 0;
        double top = 0;
        for (int p = 0; p < doc.pageCount(); ++p)
            for (const ReportItem& item : doc.page(p).items) {
                if (!page && item.text.startsWith("word0 ")) {
                    page = p + 1;
                    top = item.rect.top();
                }
                if (item.text.endsWith(QString("word%1").arg(words - 1)))
                    lastPage = p + 1;
            }
        QCOMPARE(page, firstLinePage);
        QCOMPARE(top, page == 1 ? locate(doc, "row39").second->rect.top() + 300 : double(Top));
        QVERIFY(lastPage > 0);
        QCOMPARE(lastPage == page, whole);
    }

    // A field too small for its value keeps every line, and what lies below it moves down; what lies
    // beside it stays.
    void fieldTooSmallGrowsAndMovesWhatIsBelow()
    {
        ReportLayout layout("rptNarrow", 9990);
        auto& detail = layout.addSection(SectionKind::Detail, "Detail", 600);
        detail.addField("txtType", {0, 0, 1260, 270}, "Type");
        detail.addField("txtBeside", {2000, 0, 3000, 270}, "Beside");
        detail.addField("txtBelow", {0, 300, 3000, 270}, "Below");
        layout.dataControl().setRows(rowsOf({"Type", "Beside", "Below"},
                                            {{"Contractor/Developer", "beside", "below"}, {"next", "", ""}}));
        QVERIFY(layout.run());
        const ReportPage& page = layout.document().page(0);
        const ReportItem* first = find(page, "Contractor/");
        const ReportItem* second = find(page, "Developer");
        QVERIFY(first && second);
        QVERIFY(second->rect.top() >= first->rect.bottom() - 0.5);
        QCOMPARE(find(page, "beside")->rect.top(), double(Top));
        const ReportItem* below = find(page, "below");
        QVERIFY(below->rect.top() >= second->rect.bottom() - 0.5);
        QCOMPARE(below->rect.top() - Top - 300, second->rect.bottom() - Top - 270);
        // The band grew by as much.
        QVERIFY(find(page, "next")->rect.top() >= below->rect.bottom() - 0.5);
        QCOMPARE(find(page, "next")->rect.top() - Top, 600 + second->rect.bottom() - Top - 270);
    }

    void subReportsSideBySideGrowTheirBand()
    {
        auto sub = [](int rows) {
            auto layout = std::make_shared<ReportLayout>("subCounts", 3615);
            layout->addSection(SectionKind::Detail, "Detail", 270).addField("txtD", {0, 0, 2520, 270}, "D");
            ReportData d;
            d.columns = {"D"};
            for (int i = 0; i < rows; ++i)
                d.rows.push_back({QString("s%1-%2").arg(rows).arg(i)});
            layout->dataControl().setRows(d);
            return layout;
        };
        ReportLayout layout("rptSubs", 9990);
        auto& detail = layout.addSection(SectionKind::Detail, "Detail", 600);
        detail.addField("txtN", {0, 0, 1000, 270}, "N");
        detail.addSubReport("SubLeft", {0, 300, 3600, 270});
        detail.addSubReport("SubRight", {4000, 300, 3600, 270});
        layout.onFormat("Detail", [&] {
            if (layout.field("N").toString() == "first") {
                layout.control("SubLeft")->subReport = sub(5);
                layout.control("SubRight")->subReport = sub(2);
            } else {
                layout.control("SubLeft")->subReport.reset();
                layout.control("SubRight")->subReport.reset();
            }
        });
        layout.dataControl().setRows(rowsOf({"N"}, {{"first"}, {"second"}}));
        QVERIFY(layout.run());
        const ReportPage& page = layout.document().page(0);
        QCOMPARE(find(page, "s5-4")->rect.topLeft(), QPointF(Left, Top + 300 + 4 * 270));
        QCOMPARE(find(page, "s2-1")->rect.topLeft(), QPointF(Left + 4000, Top + 300 + 270));
        // The band grew to its taller sub-report.
        QCOMPARE(find(page, "second")->rect.top(), double(Top + 300 + 5 * 270));
    }

    void unloadAtReportStartEndsTheRun()
    {
        ReportLayout layout("rptEmpty", 9990);
        layout.addSection(SectionKind::Detail, "Detail", 300);
        int formats = 0;
        layout.onFormat("Detail", [&] { ++formats; });
        layout.reportStart = [&] {
            if (layout.eof())
                layout.unload();
        };
        layout.dataControl().setRows(rowsOf({"N"}, {}));
        QVERIFY(!layout.run());
        QVERIFY(layout.document().isEmpty());
        QCOMPARE(formats, 0);
    }

    void pdfAndTextCarryTheSamePages()
    {
        ReportLayout layout("rptOut", 9990);
        auto& detail = layout.addSection(SectionKind::Detail, "Detail", 8000);
        detail.addField("txtName", {90, 0, 4000, 270}, "Name");
        detail.addField("txtNo", {6000, 0, 1000, 270}, "No").setAlign(ReportAlign::Right);
        detail.addCheckBox("chk", {7500, 0, 270, 270}, "Flag");
        layout.dataControl().setRows(
            rowsOf({"Name", "No", "Flag"}, {{"Grüße O'Brien", 7, -1}, {"Ærøskøbing", 12, 0}}));
        QVERIFY(layout.run());
        QTemporaryDir dir;
        const QString pdf = dir.filePath("out.pdf");
        QVERIFY(ReportOutput::writePdf(layout.document(), pdf));
        QCOMPARE(pdfPages(pdf), 2);
        QVERIFY(poppler("pdfinfo", {pdf}).contains(QRegularExpression("Page size:\\s+612 x 792 pts")));
        const QString read = pdfText(pdf);
        QVERIFY2(read.contains("Grüße O'Brien"), qPrintable(read));
        QVERIFY(read.contains("Ærøskøbing"));
        QVERIFY(QRegularExpression("Grüße O'Brien\\s+7").match(read).hasMatch());

        const QString txt = dir.filePath("out.txt");
        QVERIFY(ReportOutput::writeText(layout.document(), txt));
        QFile f(txt);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        const QStringList pages = text.split('\f');
        QCOMPARE(pages.size(), 2);
        const QString first = pages[0].split('\n').first();
        // Texts sit at their columns (120 twips a character from the left margin).
        QCOMPARE(first.indexOf("Grüße O'Brien"), 1);
        QVERIFY(first.contains(QRegularExpression("\\b7\\s+\\[X\\]$")));
        QVERIFY(pages[1].startsWith(" Ærøskøbing"));
        QVERIFY(pages[1].contains("[ ]"));
    }

    void exportToAnUnwritableFolderLeavesNothing()
    {
        ReportLayout layout("rptOut", 9990);
        layout.addSection(SectionKind::Detail, "Detail", 300).addField("f", {0, 0, 1000, 270}, "N");
        layout.dataControl().setRows(rowsOf({"N"}, {{"x"}}));
        QVERIFY(layout.run());
        QString error;
        QVERIFY(!ReportOutput::writePdf(layout.document(), "/nonexistent-folder/out.pdf", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!ReportOutput::writeText(layout.document(), "/nonexistent-folder/out.txt", &error));
    }

    // Lines break where the next word no longer fits, never inside a word that fits a line, and put
    // together give the text back; a text that fits stays one line.
    void wrapBreaksAtTheLastWordThatFits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("width");
        QTest::newRow("fits") << "Printer jams on tray 2" << 9000.0;
        QTest::newRow("sentence") << "The order entry screen stops with an error when a customer with a long "
                                     "name is saved, and the order has to be entered again"
                                  << 2500.0;
        QTest::newRow("double blanks")
            << "Two  blanks  between  words  stay  where  they  are  written" << 1800.0;
        QTest::newRow("long word") << "See C:\\Programs\\Marvolan\\Reports\\Incidents\\2026 now" << 1500.0;
    }
    void wrapBreaksAtTheLastWordThatFits()
    {
        QFETCH(QString, text);
        QFETCH(double, width);
        const ReportFont font{"Arial", 10};
        const QStringList lines = ReportText::wrap(font, text, width);
        if (ReportText::width(font, text) <= width)
            QCOMPARE(lines, QStringList{text});
        for (int i = 0; i < lines.size(); ++i) {
            QVERIFY2(ReportText::width(font, lines[i]) <= width, qPrintable(lines[i]));
            if (i + 1 < lines.size() && !lines[i].isEmpty()) {
                const QString next = lines[i + 1].section(' ', 0, 0);
                const bool brokenWord = ReportText::width(font, next) > width;
                if (!brokenWord)
                    QVERIFY2(ReportText::width(font, lines[i] + ' ' + next) > width, qPrintable(lines[i]));
            }
        }
        // No letter is lost or added.
        QCOMPARE(lines.join(QString()).remove(' '), QString(text).remove(' '));
    }

    // A text's width is what the face measures for it as one string in every face the layouts use,
    // whether it is summed from its characters (plain Latin-1) or measured whole (anything else); a
    // plain text drawn as glyphs puts each glyph where the measure puts it, and only a plain text is.
    void measuredWidthIsTheDrawnWidth_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("plain");
        QTest::newRow("words") << "Incident No: 1,234 - Printer jams on tray 2" << true;
        QTest::newRow("ligature pairs") << "office affiliate fluffy difficult" << true;
        QTest::newRow("Latin-1 letters") << "Zoë Ñandú, Müller & Søn (café) ½ « » ¿" << true;
        QTest::newRow("soft hyphen") << QString("Enhance") + QChar(0xad) + "ment" << false;
        QTest::newRow("beyond Latin-1") << "Łódź O'Brien" << false;
        QTest::newRow("tab") << "a\tb" << false;
        QTest::newRow("empty") << QString() << true;
    }
    void measuredWidthIsTheDrawnWidth()
    {
        QFETCH(QString, text);
        QFETCH(bool, plain);
        for (const ReportFont& font :
             {ReportFont{"Arial", 10}, ReportFont{"Arial", 10, true}, ReportFont{"Arial", 14, true},
              ReportFont{"Arial Narrow", 8}, ReportFont{"Times New Roman", 18, true, true}}) {
            const QFontMetricsF fm(ReportText::qfont(font));
            // Twice: the second time from what the first measured.
            for (int pass = 0; pass < 2; ++pass)
                QCOMPARE(ReportText::width(font, text), fm.horizontalAdvance(text));
            QGlyphRun run;
            QCOMPARE(ReportText::glyphRun(font, text, run), plain);
            if (!plain || text.isEmpty())
                continue;
            QCOMPARE(run.glyphIndexes().size(), text.size());
            for (int i = 0; i < text.size(); ++i)
                QCOMPARE(run.positions()[i].x(), ReportText::width(font, text.left(i)));
        }
    }

    // A cancel, while rows are read or while pages are written, leaves no file, and a file of the chosen
    // name keeps what it held.
    void cancelledRunLeavesNoFile_data()
    {
        QTest::addColumn<bool>("pdf");
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("previous");
        for (const bool pdf : {true, false})
            for (const char* stage : {"rows", "pages"})
                for (const bool previous : {false, true})
                    QTest::addRow("%s, %s, %s", pdf ? "PDF" : "text", stage,
                                  previous ? "previous file" : "new file")
                        << pdf << QString(stage) << previous;
    }
    void cancelledRunLeavesNoFile()
    {
        QFETCH(bool, pdf);
        QFETCH(QString, stage);
        QFETCH(bool, previous);
        // Stops at the first step of the stage; counts the steps of the other.
        class Stopper : public ReportProgress
        {
        public:
            explicit Stopper(QString stage) : m_stage(std::move(stage)) {}
            bool step(const QString&, int, int total) override
            {
                ++steps;
                if ((total == 0) == (m_stage == "rows"))
                    m_cancelled = true;
                return !m_cancelled;
            }
            bool wasCancelled() const override { return m_cancelled; }
            int steps = 0;

        private:
            QString m_stage;
            bool m_cancelled = false;
        };

        ReportLayout layout("rptLong", 9990);
        layout.addSection(SectionKind::Detail, "Detail", 300).addField("f", {0, 0, 3000, 270}, "N");
        ReportData rows;
        rows.columns = {"N"};
        for (int i = 0; i < 3000; ++i)
            rows.rows.push_back({QString("Row %1").arg(i)});
        layout.dataControl().setRows(rows);
        QTemporaryDir dir;
        const QString path = dir.filePath(pdf ? "out.pdf" : "out.txt");
        if (previous) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("what the file held");
        }
        Stopper stopper(stage);
        const bool written =
            pdf ? CreatePDFFile(layout, 0, path, &stopper) : CreateTextFile(layout, path, &stopper);
        QVERIFY(!written);
        QVERIFY(stopper.steps > 0);
        QVERIFY(stopper.wasCancelled());
        QCOMPARE(layout.cancelled(), stage == "rows");
        if (previous) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("what the file held"));
        } else {
            QVERIFY(!QFile::exists(path));
        }
        // Nothing half-written is left beside it either.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), previous ? 1 : 0);
    }

    // A caption set from data keeps every line like a field: a long name, or one without a break, is
    // printed whole and moves down what lies below it. A caption as laid out keeps to its box.
    void captionFilledFromDataGrows_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("words") << QString(
            "Incident Report for Anastasia Wilhelmina Featherstonehaugh-"
            "Cholmondeley Ω 王小明 of the Northern Support Division, Office 42");
        QTest::newRow("unbroken") << "Incident Report for " + QString(200, QChar('W'));
    }
    void captionFilledFromDataGrows()
    {
        QFETCH(QString, name);
        Grouped g(600, 300);
        g.header->addLabel("lblHeading", {0, 0, 6000, 270});
        g.header->control("txtGrp")->rect.moveTop(300);
        g.header->addLabel("lblFixed", {7000, 0, 1000, 270}, "Laid out caption, cut to its box");
        g.layout.onFormat("GrpHeader", [&] { g.layout.setCaption("lblHeading", name); });
        g.layout.dataControl().setRows(groupedRows({{"G", 1}}));
        QVERIFY(g.layout.run());
        const ReportPage& page = g.layout.document().page(0);
        QStringList heading;
        double bottom = 0;
        for (const ReportItem& item : page.items)
            if (item.kind == ReportItem::Text && item.rect.left() == Left && item.text != "G" &&
                item.text != "G1") {
                heading << item.text;
                bottom = std::max(bottom, item.rect.bottom());
            }
        QVERIFY2(heading.size() > 1, qPrintable(heading.join('|')));
        QCOMPARE(heading.join(QString()).remove(' '), QString(name).remove(' '));
        // What lies below it moved down, and so did the detail under the grown band.
        QVERIFY(find(page, "G")->rect.top() >= bottom - 0.5);
        QVERIFY(find(page, "G1")->rect.top() >= find(page, "G")->rect.bottom() - 0.5);
        int fixedLines = 0;
        for (const ReportItem& item : page.items)
            fixedLines += item.kind == ReportItem::Text && item.rect.left() == Left + 7000;
        QCOMPARE(fixedLines, 1);
    }

    // A sub-report whose query fails is a part of the report missing: the run fails and says why, with
    // no pages, and the report is never called made.
    void subReportWhoseQueryFailsFailsTheRun()
    {
        ReportLayout layout("rptMain", 9990);
        auto& detail = layout.addSection(SectionKind::Detail, "Detail", 600);
        detail.addField("txtN", {0, 0, 1000, 270}, "N");
        detail.addSubReport("SubHistory", {0, 300, 3600, 270});
        auto sub = std::make_shared<ReportLayout>("subHistory", 3615);
        sub->addSection(SectionKind::Detail, "Detail", 270).addField("txtD", {0, 0, 2520, 270}, "D");
        sub->dataControl().sql = "SELECT D FROM NoSuchTable"; // no database is open in this test
        layout.control("SubHistory")->subReport = sub;
        layout.dataControl().setRows(rowsOf({"N"}, {{"first"}, {"second"}}));
        QVERIFY(!layout.run());
        QVERIFY(!layout.cancelled());
        QVERIFY(layout.failed());
        QVERIFY2(layout.failure().contains("subHistory") && layout.failure().contains("query failed"),
                 qPrintable(layout.failure()));
        QVERIFY(layout.document().isEmpty());

        // Through the exports: no file, and the message a failed main query gives.
        const QString path = fx.path("made.pdf");
        ReportLayout again("rptMain", 9990);
        auto& d2 = again.addSection(SectionKind::Detail, "Detail", 600);
        d2.addSubReport("SubHistory", {0, 300, 3600, 270});
        again.control("SubHistory")->subReport = sub;
        again.dataControl().setRows(rowsOf({"N"}, {{"first"}}));
        QVERIFY(!CreatePDFFile(again, 0, path));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY2(fx.fakes.messages->shown[0].text.startsWith("The report could not be made.\n\n"),
                 qPrintable(fx.fakes.messages->shown[0].text));
    }

    // Pages that cannot be written to the spool (a full temporary folder, here a file size limit) end
    // the run with the reason, never with blank pages; pages that were written read back whole.
    void pageSpoolThatCannotBeWrittenFailsTheRun()
    {
        ReportDocument::setHeldBytes(1);
        const auto restoreHeld =
            qScopeGuard([] { ReportDocument::setHeldBytes(ReportDocument::DefaultHeldBytes); });
        ReportLayout layout("rptMany", 9990);
        layout.addSection(SectionKind::Detail, "Detail", 300).addField("f", {0, 0, 6000, 270}, "N");
        ReportData rows;
        rows.columns = {"N"};
        for (int i = 0; i < 4000; ++i)
            rows.rows.push_back({QString("Row %1 of the list with some words to make it long").arg(i)});
        layout.dataControl().setRows(rows);

        // The limit holds only while the run goes on.
        FileSizeLimit limit(20 * 1024);
        QVERIFY(limit.isOn());
        const bool ran = layout.run();
        limit.lift();

        QVERIFY(!ran);
        QVERIFY(layout.failed());
        QVERIFY2(layout.failure().contains("temporary folder") &&
                     layout.failure().contains(QDir::toNativeSeparators(QDir::tempPath())),
                 qPrintable(layout.failure()));
        QVERIFY(layout.document().isEmpty());

        // With room, the same pages spool and read back whole, none blank.
        ReportLayout room("rptMany", 9990);
        room.addSection(SectionKind::Detail, "Detail", 300).addField("f", {0, 0, 6000, 270}, "N");
        room.dataControl().setRows(rows);
        QVERIFY(room.run());
        QVERIFY(!room.failed());
        const ReportDocument& doc = room.document();
        QVERIFY(doc.pageCount() > 40);
        for (int p = 0; p < doc.pageCount(); p += 7)
            QVERIFY2(!doc.page(p).items.empty(), qPrintable(QString::number(p)));
        QCOMPARE(texts(doc.page(doc.pageCount() - 1)).last(),
                 QString("Row 3999 of the list with some words to make it long"));
    }

    // An output file whose writes fail (a full disk, here a file size limit) stops the export at the page
    // that failed, with the system's reason, never "Unknown error", even when the disk has room again
    // later; nothing is left under its name.
    void outputThatCannotBeWrittenStopsWithTheReason_data()
    {
        QTest::addColumn<bool>("pdf");
        QTest::newRow("pdf") << true;
        QTest::newRow("text") << false;
    }
    void outputThatCannotBeWrittenStopsWithTheReason()
    {
        QFETCH(bool, pdf);
        ReportLayout layout("rptMany", 9990);
        layout.addSection(SectionKind::Detail, "Detail", 300).addField("f", {0, 0, 6000, 270}, "N");
        ReportData rows;
        rows.columns = {"N"};
        for (int i = 0; i < 6000; ++i)
            rows.rows.push_back({QString("Row %1 of the list with some words to make it long").arg(i)});
        layout.dataControl().setRows(rows);
        QVERIFY(layout.run());
        const int total = layout.document().pageCount();
        QVERIFY(total > 100);
        const QString path = fx.path(pdf ? "full.pdf" : "full.txt");
        int drawn = 0;
        QString why;
        FileSizeLimit limit(32 * 1024);
        QVERIFY(limit.isOn());
        // Halfway, the disk has room again: the pages after the one that failed were lost all the same.
        const auto progress = [&](int done, int) {
            drawn = done;
            if (done == total / 2)
                limit.lift();
            return true;
        };
        const bool written = pdf ? ReportOutput::writePdf(layout.document(), path, &why, progress)
                                 : ReportOutput::writeText(layout.document(), path, &why, progress);
        limit.lift();
        QVERIFY(!written);
        QVERIFY2(why.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(why));
        QVERIFY2(!why.contains("Unknown error"), qPrintable(why));
        QVERIFY2(drawn < total / 2, qPrintable(QString("%1 of %2").arg(drawn).arg(total)));
        QVERIFY(!QFile::exists(path));
    }

    // The rows past the budget go to a file that has no name while the run reads them, on the run's own
    // connection as on the main one, and they are let go when the run ends, with its pages still kept; on a
    // file system that cannot make a file without a name the name goes as soon as the file is open.
    void spilledRowsHaveNoNameAndGoWhenTheRunEnds_data()
    {
        QTest::addColumn<bool>("ownConnection");
        QTest::addColumn<bool>("namedOnly");
        QTest::newRow("own connection") << true << false;
        QTest::newRow("main connection") << false << false;
        QTest::newRow("no files without a name") << true << true;
    }
    void spilledRowsHaveNoNameAndGoWhenTheRunEnds()
    {
        QFETCH(bool, ownConnection);
        QFETCH(bool, namedOnly);
        ReportScratchFile::setNamedFilesOnly(namedOnly);
        const auto unnamedAgain = qScopeGuard([] { ReportScratchFile::setNamedFilesOnly(false); });
        TestDatabase db;
        const QString connect = numbersDatabase(db, fx, 6000);
        db.openShared();
        const auto closeShared = qScopeGuard([] { TestDatabase::closeShared(); });
        ReportDataControl::setHeldBytes(4096);
        const auto restoreHeld =
            qScopeGuard([] { ReportDataControl::setHeldBytes(ReportDataControl::DefaultHeldBytes); });
        OwnTempFolder tmp;

        ReportLayout layout("rptSpilled", 9990);
        numbersLayout(layout);
        layout.dataControl().connectionString = ownConnection ? connect : QString();
        layout.dataControl().sql = numbersQuery();
        int mostOpen = 0;
        QStringList named;
        layout.progress = [&](int, int) {
            mostOpen = std::max(mostOpen, filesOpenIn(tmp.path()));
            for (const QString& name : entriesOf(tmp.path()))
                if (!named.contains(name))
                    named << name;
            return true;
        };
        QVERIFY(layout.run());
        QVERIFY2(mostOpen >= 2, qPrintable(QString::number(mostOpen))); // written and read apart
        QVERIFY2(named.isEmpty(), qPrintable(named.join(' ')));
        QCOMPARE(filesOpenIn(tmp.path()), 0);
        QVERIFY(entriesOf(tmp.path()).isEmpty());
        // Every row printed, in order, through the file.
        const ReportDocument& doc = layout.document();
        QCOMPARE(texts(doc.page(doc.pageCount() - 1)).last(),
                 QString("Row 6000 with a few words to make it long"));
        const QString text = ReportOutput::toText(doc);
        QCOMPARE(text.count(QRegularExpression("Row \\d+ with")), 6000);
        QVERIFY(text.indexOf("Row 3000 with") < text.indexOf("Row 3001 with"));
    }

    // Cancel while the run's own connection still waits for a server that never answers returns at once:
    // the worker is left to end on its own when its connect gives up, and it does.
    void cancelWhileTheOwnConnectionConnectsAnswersAtOnce()
    {
        int silent = ::socket(AF_INET, SOCK_STREAM, 0);
        const auto closeSilent = qScopeGuard([&] {
            if (silent >= 0)
                ::close(silent);
        });
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(silent >= 0);
        QVERIFY(::bind(silent, reinterpret_cast<sockaddr*>(&address), length) == 0);
        QVERIFY(::listen(silent, 8) == 0); // takes the link, never greets
        QVERIFY(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length) == 0);

        ReportDataControl data;
        data.connectionString = DatabaseSetup::mysqlConnectString("127.0.0.1", ntohs(address.sin_port),
                                                                  "mv_silent", "nobody", "none");
        data.sql = "SELECT 1";
        int asked = 0;
        QElapsedTimer waited;
        waited.start();
        QVERIFY(!data.open([&](int) { return ++asked < 3; })); // Cancel at the third look
        QVERIFY2(waited.elapsed() < ConnectionAdapter::serverWaitSeconds() * 1000 / 2,
                 qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(asked, 3);

        ::close(silent); // the connect fails now
        silent = -1;
        QTRY_COMPARE_WITH_TIMEOUT(ReportDataControl::workersRunning(), 0, 60000);
    }

    // Rows that go through the temporary file come back as they were read: every kind of value, Nulls and
    // empty texts, and values repeated from the row above (an incident's columns on each history row) or
    // not, the same as rows held in memory.
    void spilledRowsComeBackAsRead_data()
    {
        QTest::addColumn<bool>("ownConnection");
        QTest::newRow("own connection") << true;
        QTest::newRow("main connection") << false;
    }
    void spilledRowsComeBackAsRead()
    {
        QFETCH(bool, ownConnection);
        TestDatabase db;
        const QString connect = db.createEmpty(TestDatabase::SQLite, fx);
        {
            QSqlQuery q(db.open());
            QVERIFY(q.exec("CREATE TABLE Mixed (N INTEGER PRIMARY KEY, Name TEXT, Amount REAL, Opened TEXT, "
                           "Picture BLOB, Note TEXT)"));
            // Runs of three rows share their name, date and amount, as joined rows do; some are Null or
            // empty, and texts beyond Latin-1 are there too.
            QVERIFY(q.exec(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 900) "
                "INSERT INTO Mixed SELECT i, "
                "CASE (i / 3) % 5 WHEN 0 THEN NULL WHEN 1 THEN '' WHEN 2 THEN 'Łódź 東京 ' || (i / 3) "
                "ELSE 'Name ' || (i / 3) END, "
                "CASE WHEN (i / 3) % 4 = 0 THEN NULL ELSE (i / 3) * 1.25 END, "
                "CASE WHEN (i / 3) % 6 = 0 THEN NULL ELSE printf('2025-%02d-%02d 10:%02d:00', 1 + (i / 3) % "
                "12, "
                "1 + (i / 3) % 28, (i / 3) % 60) END, "
                "CASE WHEN i % 7 = 0 THEN randomblob(i % 40) WHEN i % 7 = 1 THEN zeroblob(0) ELSE NULL END, "
                "CASE WHEN i % 2 = 0 THEN 'Note ' || i ELSE 'Note ' || (i - 1) END "
                "FROM n"));
        }
        db.close();
        db.openShared();
        const auto closeShared = qScopeGuard([] { TestDatabase::closeShared(); });
        const QString sql = "SELECT N, Name, Amount, Opened, Picture, Note, 9000000000 + N AS Big FROM Mixed "
                            "ORDER BY N";
        std::vector<QVariantList> expected;
        {
            ReportRowReader reader(sql, {});
            for (QVariantList row; reader.next(row);)
                expected.push_back(row);
        }
        QCOMPARE(int(expected.size()), 900);

        const auto describe = [](const QVariant& v) {
            return QString("%1/%2/%3/%4")
                .arg(v.isValid())
                .arg(v.isNull())
                .arg(v.typeId())
                .arg(v.typeId() == QMetaType::QByteArray ? QString(v.toByteArray().toHex()) : v.toString());
        };
        for (const qsizetype held : {ReportDataControl::DefaultHeldBytes, qsizetype(4096)}) {
            ReportDataControl::setHeldBytes(held);
            const auto restoreHeld =
                qScopeGuard([] { ReportDataControl::setHeldBytes(ReportDataControl::DefaultHeldBytes); });
            ReportDataControl data;
            data.connectionString = ownConnection ? connect : QString();
            data.sql = sql;
            QVERIFY(data.open([](int) { return true; }));
            QVERIFY2(!data.failed(), qPrintable(data.failure()));
            int i = 0;
            for (; data.fetch(i); ++i) {
                QVERIFY(i < int(expected.size()));
                const QVariantList& row = *data.row(i);
                QCOMPARE(row.size(), expected[size_t(i)].size());
                for (qsizetype c = 0; c < row.size(); ++c) {
                    const QVariant& want = expected[size_t(i)][c];
                    QVERIFY2(describe(row[c]) == describe(want) && row[c] == want,
                             qPrintable(QString("row %1 column %2: %3 read as %4")
                                            .arg(i)
                                            .arg(c)
                                            .arg(describe(want), describe(row[c]))));
                    if (want.typeId() == QMetaType::QDateTime)
                        QCOMPARE(row[c].toDateTime().timeSpec(), want.toDateTime().timeSpec());
                }
                data.release(i);
            }
            QVERIFY2(!data.failed(), qPrintable(data.failure()));
            QCOMPARE(i, 900);
        }
    }

    // A read that fails after the first rows (here a value that overflows) fails the run however the rows
    // came, held or through the file, on the run's own connection or on the main one: a short report is
    // never shown as whole.
    void readFailingAfterTheFirstRowsFailsTheRun_data()
    {
        QTest::addColumn<bool>("ownConnection");
        QTest::addColumn<bool>("spilled");
        for (const bool own : {true, false})
            for (const bool spilled : {false, true})
                QTest::addRow("%s, %s", own ? "own connection" : "main connection",
                              spilled ? "spilled" : "held")
                    << own << spilled;
    }
    void readFailingAfterTheFirstRowsFailsTheRun()
    {
        QFETCH(bool, ownConnection);
        QFETCH(bool, spilled);
        TestDatabase db;
        const QString connect = numbersDatabase(db, fx, 6000);
        db.openShared();
        const auto closeShared = qScopeGuard([] { TestDatabase::closeShared(); });
        ReportDataControl::setHeldBytes(spilled ? 4096 : ReportDataControl::DefaultHeldBytes);
        const auto restoreHeld =
            qScopeGuard([] { ReportDataControl::setHeldBytes(ReportDataControl::DefaultHeldBytes); });

        ReportLayout layout("rptBroken", 9990);
        numbersLayout(layout);
        layout.dataControl().connectionString = ownConnection ? connect : QString();
        layout.dataControl().sql = numbersQuery(5000);
        layout.progress = [](int, int) { return true; };
        QVERIFY(!layout.run());
        QVERIFY(!layout.cancelled());
        QVERIFY2(layout.failure().contains("integer overflow"), qPrintable(layout.failure()));
        QVERIFY(layout.document().isEmpty());

        // The query gives its first rows before it fails.
        int read = 0;
        try {
            ReportRowReader reader(numbersQuery(5000), {});
            for (QVariantList row; reader.next(row);)
                ++read;
        } catch (const AppError&) {
        }
        QCOMPARE(read, 5000);

        // Through the exports: no file, and the report is not made.
        const QString path = fx.path("short.pdf");
        ReportLayout again("rptBroken", 9990);
        numbersLayout(again);
        again.dataControl().connectionString = ownConnection ? connect : QString();
        again.dataControl().sql = numbersQuery(5000);
        again.progress = [](int, int) { return true; };
        QVERIFY(!CreatePDFFile(again, 0, path));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY(fx.fakes.messages->shown[0].text.startsWith("The report could not be made.\n\n"));
    }

    // A full temporary folder (here a file size limit) while rows spill or at the page spool's last write
    // fails the run, naming the folder and the system's reason.
    void fullTemporaryFolderFailsTheRunWithTheSystemsReason_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("rows, own connection") << "rows own";
        QTest::newRow("rows, main connection") << "rows main";
        QTest::newRow("pages, last write") << "pages";
    }
    void fullTemporaryFolderFailsTheRunWithTheSystemsReason()
    {
        QFETCH(QString, what);
        TestDatabase db;
        const QString connect = numbersDatabase(db, fx, 3000);
        db.openShared();
        const auto closeShared = qScopeGuard([] { TestDatabase::closeShared(); });
        const auto restoreHeld = qScopeGuard([] {
            ReportDataControl::setHeldBytes(ReportDataControl::DefaultHeldBytes);
            ReportDocument::setHeldBytes(ReportDocument::DefaultHeldBytes);
        });
        ReportLayout layout("rptFull", 9990);
        numbersLayout(layout);
        if (what == "pages") {
            // A few short pages: the spool's pages all wait for its last write, the one that fails.
            ReportDocument::setHeldBytes(1);
            ReportData rows;
            rows.columns = {"T"};
            for (int i = 1; i <= 200; ++i)
                rows.rows.push_back({QString("Row %1").arg(i)});
            layout.dataControl().setRows(rows);
        } else {
            ReportDataControl::setHeldBytes(4096);
            layout.dataControl().connectionString = what == "rows own" ? connect : QString();
            layout.dataControl().sql = numbersQuery();
            layout.progress = [](int, int) { return true; };
        }
        FileSizeLimit limit(1);
        QVERIFY(limit.isOn());
        const bool ran = layout.run();
        limit.lift();

        QVERIFY(!ran);
        QVERIFY(layout.document().isEmpty());
        const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
        QVERIFY2(layout.failure().contains("temporary folder " + QDir::toNativeSeparators(QDir::tempPath()) +
                                           ": " + reason),
                 qPrintable(layout.failure()));
    }

    // A read of SQLite's sort file that fails in the temporary folder (SQLite says the database is damaged,
    // or gives a disk error) names the folder and the system's reason once the database checks sound; a
    // damaged database is still called damaged. A check that does not finish in its time proves nothing:
    // the folder and the reason come first, and the database is said not to have been checked.
    void failedSortFileIsToldFromADamagedDatabase_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<bool>("damage");
        QTest::addColumn<int>("checkMs");
        QTest::addColumn<QString>("said");
        const QString eio = "temporary folder %1: " + QString::fromLocal8Bit(std::strerror(EIO)) + ".\n";
        const int bound = ReportRowReader::DefaultDatabaseCheckMs;
        QTest::newRow("sort file read back wrong")
            << int(FailingSortFiles::ReadBackWrong) << false << bound
            << "temporary folder %1: its sort file could not be read back.\nThe database checked sound";
        QTest::newRow("sort file read fails")
            << int(FailingSortFiles::ReadFails) << false << bound << eio + "The database checked sound";
        QTest::newRow("sort file read fails, told as damage")
            << int(FailingSortFiles::ReadFailsAsDamage) << false << bound
            << eio + "The database checked sound";
        QTest::newRow("no time for the check") << int(FailingSortFiles::ReadFailsAsDamage) << false << 0
                                               << eio + "The database could not be checked in time";
        QTest::newRow("damaged database")
            << int(FailingSortFiles::None) << true << bound << "The database file is damaged";
    }
    void failedSortFileIsToldFromADamagedDatabase()
    {
        QFETCH(int, failure);
        QFETCH(bool, damage);
        QFETCH(int, checkMs);
        QFETCH(QString, said);
        const FailingSortFiles files;
        TestDatabase db;
        const QString connect = numbersDatabase(db, fx, 40000);
        if (damage) {
            // A page of the table's rows overwritten.
            QFile file(db.file());
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.size() > 40 * 4096);
            QVERIFY(file.seek(20 * 4096));
            QVERIFY(file.write(QByteArray(4096, '\xff')) == 4096);
        }
        // A sort too large for the little memory it is given here goes on in files.
        ReportRowReader::setSortMemoryKiB(256);
        ReportRowReader::setDatabaseCheckMs(checkMs);
        const auto restore = qScopeGuard([] {
            ReportRowReader::setSortMemoryKiB(ReportRowReader::DefaultSortMemoryKiB);
            ReportRowReader::setDatabaseCheckMs(ReportRowReader::DefaultDatabaseCheckMs);
        });
        ReportLayout layout("rptSorted", 9990);
        numbersLayout(layout);
        layout.dataControl().connectionString = connect;
        layout.dataControl().sql = "SELECT N, T FROM Nums ORDER BY T DESC";
        layout.progress = [](int, int) { return true; };
        FailingSortFiles::failure = failure;
        const bool ran = layout.run();
        FailingSortFiles::failure = FailingSortFiles::None;
        QVERIFY(!ran);
        const QString why = layout.failure();
        const QString folder = QDir::toNativeSeparators(QDir::tempPath());
        QVERIFY2(why.contains(said.contains("%1") ? said.arg(folder) : said), qPrintable(why));
        if (!damage) {
            // Led by the folder; damage, when the engine's words name it, comes last.
            QVERIFY2(why.startsWith("The report's rows could not be sorted in the temporary folder"),
                     qPrintable(why));
            if (checkMs > 0)
                QVERIFY2(!why.contains("damaged"), qPrintable(why));
            else
                QVERIFY2(why.indexOf("damaged") > why.indexOf("could not be checked in time"),
                         qPrintable(why));
        }
    }

    // A sort that finds the temporary folder full names the folder and the system's reason, not the
    // engine's words for a full database.
    void fullSortFolderIsToldWithTheSystemsReason()
    {
        ReportRowReader::setSortMemoryKiB(256);
        const auto restore =
            qScopeGuard([] { ReportRowReader::setSortMemoryKiB(ReportRowReader::DefaultSortMemoryKiB); });
        const auto run = [](const QString& connect, QString* why) {
            ReportLayout layout("rptSorted", 9990);
            numbersLayout(layout);
            layout.dataControl().connectionString = connect;
            layout.dataControl().sql = "SELECT N, T FROM Nums ORDER BY T DESC";
            layout.progress = [](int, int) { return true; };
            const bool ran = layout.run();
            *why = layout.failure();
            return ran;
        };
        // A run first, so that the program's own files layers lie under the failing one, which a connection
        // of its own then goes through.
        TestDatabase db;
        const QString connect = numbersDatabase(db, fx, 40000);
        QString why;
        QVERIFY2(run(connect, &why), qPrintable(why));
        const QString copy = fx.path("Sorted.mdb");
        QVERIFY(QFile::copy(db.file(), copy));
        const FailingSortFiles files;
        FailingSortFiles::failure = FailingSortFiles::WriteFull;
        const bool ran = run(DatabaseSetup::sqliteConnectString(copy), &why);
        FailingSortFiles::failure = FailingSortFiles::None;
        QVERIFY(!ran);
        const QString folder = QDir::toNativeSeparators(QDir::tempPath());
        QVERIFY2(why.startsWith("The report's rows could not be sorted in the temporary folder " + folder +
                                ": " + QString::fromLocal8Bit(std::strerror(ENOSPC)) + ".\n"),
                 qPrintable(why));
        QVERIFY2(!why.contains("database or disk is full"), qPrintable(why));
    }

    // A report ended by SIGTERM (the session's end) while it runs, or while its pages are viewed, leaves
    // nothing in the temporary folder.
    void reportEndedBySigtermLeavesNoFile_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<int>("open");              // files the run holds there at that stage, at least
        QTest::newRow("running") << "running" << 3; // the rows written and read, the page spool
        QTest::newRow("viewing") << "viewing" << 1; // the page spool
    }
    void reportEndedBySigtermLeavesNoFile()
    {
        QFETCH(QString, stage);
        QFETCH(int, open);
        TestDatabase db;
        const QString connect = numbersDatabase(db, fx, 6000);
        QTemporaryDir tmp;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", tmp.path());
        env.insert(KilledRunVariable, connect + '\n' + stage);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        const auto killed = qScopeGuard([&child] {
            child.kill();
            child.waitForFinished(30000);
        });
        // The run reaches its stage in seconds; a child that never does fails the test, not hangs it.
        QDeadlineTimer bound(120000);
        while (!child.canReadLine() && child.state() == QProcess::Running && !bound.hasExpired())
            child.waitForReadyRead(1000);
        const QString said = QString::fromUtf8(child.readLine()).trimmed();
        QVERIFY2(said.startsWith("open ") && said.mid(5).toInt() >= open,
                 qPrintable(said + QString::fromUtf8(child.readAllStandardError())));
        ::kill(pid_t(child.processId()), SIGTERM);
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(entriesOf(tmp.path()).join(' '), QString());
    }

    // At start the scratch files an earlier run left named are removed: this user's plain files of
    // their names only, never a link (nor what it points to), a folder or another name.
    void staleScratchFilesAreRemovedAtStart()
    {
        QTemporaryDir elsewhere;
        OwnTempFolder tmp;
        const QString target = elsewhere.filePath("kept.rows");
        const auto write = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
        };
        QVERIFY(write(target));
        const QDir dir(tmp.path());
        const QStringList stale = {"marvolan-report-a1B2c3.rows", "marvolan-report-Zz9xYq.pages",
                                   "marvolan-report-q8W7e6.scratch"};
        for (const QString& name : stale)
            QVERIFY(write(dir.filePath(name)));
        // Another program's name of the same length is not one of ours.
        const QStringList kept = {"marvolan-report-abc.rows",     "other-a1B2c3.rows",
                                  "marvolan-report-a1B2c3.pdf",   "marvolan-report-link01.rows",
                                  "marvolan-report-fold01.pages", "another-program-a1B2c3.rows"};
        QVERIFY(write(dir.filePath(kept[0])));
        QVERIFY(write(dir.filePath(kept[1])));
        QVERIFY(write(dir.filePath(kept[2])));
        QVERIFY(write(dir.filePath(kept[5])));
        QVERIFY(QFile::link(target, dir.filePath(kept[3])));
        QVERIFY(dir.mkdir(kept[4]));

        QCOMPARE(ReportScratchFile::removeStale(), int(stale.size()));
        QStringList left = entriesOf(tmp.path());
        left.sort();
        QStringList expected = kept;
        expected.sort();
        QCOMPARE(left.join(' '), expected.join(' '));
        QVERIFY(QFile::exists(target));
    }

    // A heading in an italic face prints a script the face has no glyphs for (Arabic) from a face that has
    // them, as the upright field beside it does: no empty boxes.
    void italicHeadingReachesAFaceWithTheScript_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("italic"); // the italic face has the script
        QTest::newRow("Arabic") << QString::fromUtf8("تقرير الحوادث") << false;
        QTest::newRow("Arabic and Latin") << QString::fromUtf8("Support دعم") << false;
        QTest::newRow("Greek") << QString::fromUtf8("Ωμέγα Σύστημα") << true;
        QTest::newRow("Latin") << QString::fromUtf8("Grüße Ærøskøbing") << true;
    }
    void italicHeadingReachesAFaceWithTheScript()
    {
        QFETCH(QString, name);
        QFETCH(bool, italic);
        // The heading alone on its page: the faces in the file are the ones it is drawn with.
        ReportLayout layout("rptHeading", 9990);
        auto& header = layout.addSection(SectionKind::GroupHeader, "GrpHeader", 450);
        header.groupBy = "Grp";
        header.addLabel("lblHeading", {0, 0, 6000, 450}).setFont({"Times New Roman", 18, true, true});
        layout.addSection(SectionKind::Detail, "Detail", 0);
        layout.onFormat("GrpHeader",
                        [&] { layout.setCaption("lblHeading", layout.field("Grp").toString()); });
        layout.dataControl().setRows(groupedRows({{name, 1}}));
        QVERIFY(layout.run());
        QTemporaryDir dir;
        const QString pdf = dir.filePath("heading.pdf");
        QVERIFY(ReportOutput::writePdf(layout.document(), pdf));
        // The faces drawn: the heading's own, or for a script it lacks one that has it as well (not the
        // Liberation faces, which have no Arabic), never the italic face's empty boxes alone. Blanks and
        // Latin may still come from the heading's own face, depending on the fonts installed.
        QStringList faces = poppler("pdffonts", {pdf}).split('\n', Qt::SkipEmptyParts).mid(2);
        for (QString& face : faces)
            face = face.section(' ', 0, 0);
        if (italic) {
            QCOMPARE(faces, QStringList{"LiberationSerif-BoldItalic"});
        } else {
            QVERIFY2(!faces.filter(QRegularExpression("^(?!Liberation)")).isEmpty(),
                     qPrintable(faces.join(' ')));
        }
    }

    // An empty footer after a footer that breaks the page does not start a page of its own: no blank
    // page at the end, and no page too many.
    void emptyFooterAfterAPageBreakStartsNoPage_data()
    {
        QTest::addColumn<bool>("emptyGroupFooter");
        QTest::addColumn<bool>("emptyReportFooter");
        QTest::newRow("report footer") << false << true;
        QTest::newRow("outer group footer") << true << false;
        QTest::newRow("both") << true << true;
    }
    void emptyFooterAfterAPageBreakStartsNoPage()
    {
        QFETCH(bool, emptyGroupFooter);
        QFETCH(bool, emptyReportFooter);
        ReportLayout layout("rptBreaks", 9990);
        auto& outer = layout.addSection(SectionKind::GroupHeader, "OuterHeader", 300);
        outer.groupBy = "Outer";
        outer.addField("txtOuter", {0, 0, 3000, 270}, "Outer");
        auto& inner = layout.addSection(SectionKind::GroupHeader, "InnerHeader", 300);
        inner.groupBy = "Inner";
        inner.addField("txtInner", {0, 0, 3000, 270}, "Inner");
        layout.addSection(SectionKind::Detail, "Detail", 300).addField("txtN", {0, 0, 3000, 270}, "N");
        auto& innerFooter = layout.addSection(SectionKind::GroupFooter, "InnerFooter", 360);
        innerFooter.addLine("Line1", QLine(90, 270, 9990, 270));
        innerFooter.newPage = NewPage::After;
        auto& outerFooter = layout.addSection(SectionKind::GroupFooter, "OuterFooter", 0);
        if (!emptyGroupFooter)
            outerFooter.visible = false;
        auto& footer = layout.addSection(SectionKind::PageFooter, "PageFooter", 540);
        footer.addLabel("lblFoot", {0, 270, 1000, 270}, "Foot");
        layout.addSection(SectionKind::ReportFooter, "ReportFooter", emptyReportFooter ? 600 : 0).visible =
            emptyReportFooter;
        layout.dataControl().setRows(
            rowsOf({"Outer", "Inner", "N"}, {{"A", "a1", "n1"}, {"A", "a2", "n2"}, {"B", "b1", "n3"}}));
        QVERIFY(layout.run());
        const ReportDocument& doc = layout.document();
        // One page per inner group, each ending with its own row.
        QCOMPARE(doc.pageCount(), 3);
        QCOMPARE(locate(doc, "n3").first, 3);
        for (int p = 0; p < doc.pageCount(); ++p)
            QVERIFY2(texts(doc.page(p)).size() > 1, qPrintable(QString::number(p + 1)));
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(KilledRunVariable)) {
        // The environment is the test's, this folder's files the run's alone.
        QGuiApplication app(argc, argv);
        const QStringList given = qEnvironmentVariable(KilledRunVariable).split('\n');
        return runUntilEnded(given.value(0), given.value(1));
    }
    TestFixture::prepareProcessEnvironment();
    QGuiApplication app(argc, argv);
    TestReportEngine tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "test_report_engine.moc"
