// The report engine against a bare QPdfWriter, measured in the same run:
//  - engine: a new layout given the rows, formatted, paginated and written to a PDF file;
//  - bare: a QPdfWriter drawing the same texts with the same fonts at the same places (taken from the
//    engine's own page list), nothing else, each text as a run of its glyphs (BareText).
// Phone list of 20,000 employees (three columns, groups by initial), product report of 5,000
// products (two lines each), and the open and closed incidents by product (2,000 incidents with five
// history entries each over 20 products, read from a SQLite file, with the three count lists of each
// product). Each side runs three times; the best time counts.
// Report 13 (open incidents with their history, grouped by product) at 10,000 incidents, or at the sizes
// given with --report13 (10000,100000,1000000): the data made in one statement per table, the report run
// in a child process of its own (its peak memory is its own) against its floor, the same rows read
// through the SQLite driver plus a bare QPdfWriter drawing the same page list. Wall and processor times
// are both printed: on a busy machine the processor time is the steadier.
#include "common/AppError.h"
#include "common/ui/modPrinter.h"
#include "data/DatabaseSetup.h"
#include "data/DbConnection.h"
#include "data/ReadConnection.h"
#include "incidents/IncidentDb.h"
#include "reports/ReportDefinitions.h"
#include "reports/ReportLayouts.h"
#include "reports/ReportOutput.h"
#include "reports/ReportPageView.h"
#include "reports/ReportText.h"
#include "reports/modReports.h"
#include "reports/ui/ReportPreview.h"
#include "reports/ui/ReportWindows.h"
#include "support/TestFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QMap>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QPrinter>
#include <QProcess>
#include <QRawFont>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <memory>
#include <sys/resource.h>

namespace {

constexpr int kRuns = 3;

ReportData phoneRows(int n)
{
    ReportData d;
    d.columns = {"GroupName", "FullName", "Dept", "Ext"};
    for (int i = 0; i < n; ++i) {
        const QString first =
            QString(QChar('A' + (i * 26) / n)) + QString("mployee%1").arg(i, 5, 10, QChar('0'));
        d.rows.push_back({first.left(1), first + " Lastname", "Dpt" + QString::number(i % 40),
                          QString::number(1000 + i % 9000)});
    }
    return d;
}

ReportData productRows(int n)
{
    ReportData d;
    d.columns = {"Description", "Comments", "ID", "StartDate"};
    for (int i = 0; i < n; ++i)
        d.rows.push_back({QString("Product %1").arg(i, 5, 10, QChar('0')),
                          QString("Comments on product %1, its history and its customers.").arg(i), i,
                          "2011-03-07 00:00:00"});
    return d;
}

qint64 best(const std::function<void()>& work)
{
    qint64 fastest = -1;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        const qint64 ms = t.elapsed();
        fastest = fastest < 0 ? ms : std::min(fastest, ms);
    }
    return fastest;
}

std::unique_ptr<ReportLayout> layoutFor(const QString& name, const ReportData& rows)
{
    auto layout = makeReportLayout(name);
    layout->dataControl().setRows(rows);
    layout->setCaption("lblReportHeader", "Benchmark");
    layout->setCaption("lblReportName", "Report - Benchmark");
    return layout;
}

// The floor's texts as fast as a bare writer puts them down: the font set only when it changes, and a
// text of Latin-1 letters drawn as a run of its glyphs at their advances, both read once per face and
// letter from the raw font instead of laying the text out again; any other text drawn as it comes.
class BareText
{
public:
    void draw(QPainter& painter, const ReportItem& item)
    {
        Face& face = faceOf(item.font);
        if (&face != m_current) {
            painter.setFont(face.font);
            m_current = &face;
        }
        m_indexes.clear();
        m_positions.clear();
        double x = 0;
        for (const QChar ch : item.text) {
            const char16_t c = ch.unicode();
            quint32 glyph = 0;
            if (c < 256 && c >= 0x20 && face.raw.isValid()) {
                if (face.advances[c] < 0) {
                    const QList<quint32> found = face.raw.glyphIndexesForString(QString(ch));
                    face.glyphs[c] = found.size() == 1 ? found.front() : 0;
                    face.advances[c] =
                        face.glyphs[c]
                            ? face.raw.advancesForGlyphIndexes(QList<quint32>{face.glyphs[c]}).value(0).x()
                            : 0;
                }
                glyph = face.glyphs[c];
            }
            if (glyph == 0) {
                painter.drawText(QPointF(item.x, item.baseline), item.text);
                return;
            }
            m_indexes.push_back(glyph);
            m_positions.emplace_back(x, 0);
            x += face.advances[c];
        }
        QGlyphRun run;
        run.setRawFont(face.raw);
        run.setRawData(m_indexes.data(), m_positions.data(), int(m_indexes.size()));
        painter.drawGlyphRun(QPointF(item.x, item.baseline), run);
    }

private:
    struct Face
    {
        ReportFont key;
        QFont font;
        QRawFont raw;
        std::array<quint32, 256> glyphs{};
        std::array<double, 256> advances;
    };
    Face& faceOf(const ReportFont& font)
    {
        if (m_current && m_current->key == font)
            return *m_current;
        for (auto& f : m_faces)
            if (f->key == font)
                return *f;
        auto f = std::make_unique<Face>();
        f->key = font;
        f->font = ReportText::qfont(font);
        f->raw = QRawFont::fromFont(f->font);
        f->advances.fill(-1);
        m_faces.push_back(std::move(f));
        return *m_faces.back();
    }
    std::vector<std::unique_ptr<Face>> m_faces;
    Face* m_current = nullptr;
    std::vector<quint32> m_indexes;
    std::vector<QPointF> m_positions;
};

void bare(const ReportDocument& doc, const QString& path)
{
    QPdfWriter writer(path);
    writer.setResolution(1200);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter),
                                     doc.orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF()));
    QPainter painter(&writer);
    const double scale = writer.width() / doc.pageSize.width();
    BareText texts;
    for (int p = 0; p < doc.pageCount(); ++p) {
        if (p > 0)
            writer.newPage();
        painter.resetTransform();
        painter.scale(scale, scale);
        for (const ReportItem& item : doc.page(p).items)
            if (item.kind == ReportItem::Text)
                texts.draw(painter, item);
    }
}

// An incident report's layout as the program sets it up: its page, margins, query, title, captions and
// whether its detail shows.
std::unique_ptr<ReportLayout> incidentLayout(const ReportDefinition& def)
{
    auto layout = makeReportLayout(def.layout);
    layout->orientation = def.orientation;
    layout->margins = QMargins(480, 720, 480, 360);
    layout->dataControl().sql = def.query.sql;
    layout->dataControl().values = def.query.values;
    layout->setCaption("lblPageHeader", def.pageTitle);
    for (auto it = def.labelCaptions.cbegin(); it != def.labelCaptions.cend(); ++it)
        layout->setCaption(it.key(), it.value());
    if (ReportSection* detail = layout->section("Detail"))
        detail->visible = def.detailVisible;
    return layout;
}

using LayoutMaker = std::function<std::unique_ptr<ReportLayout>()>;

// A run or a PDF that failed (a full temporary folder, say) ends the child with a code of its own, so that
// the bench refuses the run instead of timing a report that made nothing.
template <typename Layout> void runOrFail(Layout& layout)
{
    if (!layout.run() || layout.failed()) {
        std::fprintf(
            stderr, "the report's run failed: %s\n",
            qPrintable(layout.failure().isEmpty() ? QStringLiteral("nothing made") : layout.failure()));
        std::exit(3);
    }
}

void writePdfOrFail(const ReportDocument& doc, const QString& path)
{
    QString why;
    if (!ReportOutput::writePdf(doc, path, &why)) {
        std::fprintf(stderr, "the PDF could not be written: %s\n", qPrintable(why));
        std::exit(3);
    }
}

struct Times
{
    qint64 engine = 0;
    qint64 bare = 0;
};

Times measure(const char* title, const LayoutMaker& make, const QString& dir)
{
    qint64 pages = 0;
    const qint64 engine = best([&] {
        auto layout = make();
        runOrFail(*layout);
        pages = qint64(layout->document().pageCount());
        writePdfOrFail(layout->document(), dir + "/engine.pdf");
    });
    auto layout = make();
    runOrFail(*layout);
    const qint64 baseline = best([&] { bare(layout->document(), dir + "/bare.pdf"); });
    std::printf("%-34s %6lld pages  engine %6lld ms  bare QPdfWriter %6lld ms  ratio %.2f\n", title,
                static_cast<long long>(pages), static_cast<long long>(engine),
                static_cast<long long>(baseline), baseline > 0 ? double(engine) / double(baseline) : 0.0);
    return {engine, baseline};
}

Times measureRows(const char* title, const QString& layoutName, const ReportData& rows, const QString& dir)
{
    return measure(
        title, [&] { return layoutFor(layoutName, rows); }, dir);
}

// 2,000 incidents over 20 products, five history entries each, a third of them closed.
void fillIncidents(IncidentDb& db)
{
    QSqlDatabase c = db.open();
    c.transaction();
    QSqlQuery q(c);
    for (int p = 1; p <= 20; ++p) {
        q.prepare("INSERT INTO Projects (ID, Description, IsActive) VALUES (?, ?, -1)");
        q.addBindValue(100 + p);
        q.addBindValue(QString("Product %1").arg(p, 2, 10, QChar('0')));
        q.exec();
    }
    int log = 0;
    for (int i = 1; i <= 2000; ++i) {
        const bool closed = i % 3 == 0;
        q.prepare(
            "INSERT INTO Tickets (TicketID, OpenDate, CloseDate, Status, StatusDate, Priority, RequestType, "
            "Project, AssignedTo, RequestedBy, CreatedBy, ModifiedBy, CloseCode, Description, Title, "
            "PhoneNumber) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 100, 1, 2, ?, ?, 'Buyer', '2214')");
        const QString opened = QString("2025-%1-%2 10:00:00")
                                   .arg(1 + i % 12, 2, 10, QChar('0'))
                                   .arg(1 + i % 28, 2, 10, QChar('0'));
        for (const QVariant& v : QVariantList{
                 i, opened, closed ? QVariant("2026-01-15 10:00:00") : QVariant(), closed ? 3 : 1 + i % 2,
                 opened, 1 + i % 4, 1 + i % 4, 101 + i % 20, 1 + i % 2, closed ? 1 + i % 5 : -1,
                 QString("Incident %1: something went wrong at the counter").arg(i)})
            q.addBindValue(v);
        q.exec();
        for (int h = 0; h < 5; ++h) {
            q.prepare("INSERT INTO HistoryLog (LogNumber, ID, Date, Notes, Who) VALUES (?, ?, ?, ?, 1)");
            q.addBindValue(++log);
            q.addBindValue(i);
            q.addBindValue(QString("2025-12-%1 09:00:00").arg(1 + h * 5, 2, 10, QChar('0')));
            q.addBindValue(
                QString("History entry %1 of incident %2, what was done and by whom").arg(h).arg(i));
            q.exec();
        }
    }
    c.commit();
    db.close();
}

// The count lists' queries alone: three per product, as the product footers run them.
qint64 countQueries()
{
    const QVariant start = QDateTime(QDate(1900, 1, 1), QTime(0, 0));
    const QVariant bound = QDateTime(QDate(2026, 3, 3), QTime(0, 0));
    const ReportData products = readReportRows("SELECT ID FROM Projects WHERE ID > 100", {});
    return best([&] {
        for (const QVariantList& p : products.rows)
            for (const char* what :
                 {"RequestType.Description, Count(RequestType.Type) AS IncidentCount FROM Tickets "
                  "LEFT JOIN RequestType ON Tickets.RequestType = RequestType.Type ",
                  "ClosedCodes.Description, Count(ClosedCodes.Code) AS IncidentCount FROM Tickets "
                  "LEFT JOIN ClosedCodes ON Tickets.CloseCode = ClosedCodes.Code ",
                  "Priorities.Description, Count(Priorities.Priority) AS IncidentCount FROM Tickets "
                  "LEFT JOIN Priorities ON Tickets.Priority = Priorities.Priority "}) {
                const QString column = QString(what).section(',', 0, 0);
                readReportRows(QString("SELECT ") + what +
                                   "WHERE (((Tickets.Project) = ?)) AND ((OpenDate>=? AND OpenDate<?) OR "
                                   "(CloseDate>=? AND CloseDate<?)) GROUP BY " +
                                   column + " HAVING " + column + " Is Not Null",
                               {p.value(0), start, bound, start, bound});
            }
    });
}

// Report 13 (open incidents grouped by product, all dates) at a size, in a child process of its own so
// that its peak memory is its own. The database is made once by the parent in one statement per table.
void fillReport13Data(IncidentDb& db, int incidents)
{
    QSqlDatabase c = db.open();
    c.transaction();
    QSqlQuery q(c);
    auto run = [&q](const QString& sql) {
        if (!q.exec(sql))
            std::fprintf(stderr, "fill: %s\n", qPrintable(q.lastError().text()));
    };
    run("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
        "INSERT INTO Projects (ID, Description, IsActive) SELECT 100 + i, printf('Product %02d', i), -1 FROM "
        "n");
    // A quarter of the incidents closed; descriptions of one to three lines.
    run(QString(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO Tickets (TicketID, OpenDate, CloseDate, Status, StatusDate, Priority, RequestType, "
            "Project, AssignedTo, RequestedBy, CreatedBy, ModifiedBy, CloseCode, Description, Title, "
            "PhoneNumber, FixRelease, ReportedRelease, ComputerName) "
            "SELECT i, printf('2025-%02d-%02d 10:00:00', 1 + i % 12, 1 + i % 28), "
            "CASE WHEN i % 4 = 0 THEN '2026-01-15 10:00:00' ELSE '1899-12-30 00:00:00' END, "
            "CASE WHEN i % 4 = 0 THEN 3 ELSE 1 + i % 2 END, printf('2025-%02d-%02d 10:00:00', 1 + i % 12, "
            "1 + i % 28), 1 + i % 4, 1 + i % 4, 101 + i % 50, 1 + i % 2, 100, 1, 2, "
            "CASE WHEN i % 4 = 0 THEN 1 + i % 5 ELSE -1 END, "
            "'Incident ' || i || ': the order entry screen stops with an error when a customer is saved' "
            "|| substr(', and the user has to enter the whole order again from the start; it happens on "
            "every workstation of the branch since the last update', 1, (i % 3) * 70), "
            "'Buyer', '2214', '1.00.0000', '1.00.0000', 'PC-' || (i % 90) FROM n")
            .arg(incidents));
    run(QString("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO HistoryLog (LogNumber, ID, Date, Notes, Who) "
                "SELECT i, 1 + (i - 1) / 3, printf('2025-12-%02d 09:%02d:00', 1 + (i % 3) * 5, i % 60), "
                "'History entry ' || i || ', what was done and by whom', 1 FROM n")
            .arg(3 * qint64(incidents)));
    c.commit();
    db.close();
}

QString loadAverage()
{
    QFile f("/proc/loadavg");
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 2) : QString("?");
}

// The process's processor time in ms: what the run cost, whatever else the machine is doing.
qint64 cpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
qint64 cpuMs()
{
    return cpuNs() / 1000000;
}

// Wall and processor time of the parts timed, added up.
struct Span
{
    qint64 wallNs = 0;
    qint64 cpuNs = 0;
    QElapsedTimer wall;
    qint64 cpuStart = 0;
    void start()
    {
        wall.start();
        cpuStart = ::cpuNs();
    }
    void stop()
    {
        wallNs += wall.nsecsElapsed();
        cpuNs += ::cpuNs() - cpuStart;
    }
};

long maxRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A child's program state for an incident report over the database at connect, as the report window
// leaves it (administrator, every date, every requester), and the report's definition.
ReportDefinition reportOver(int number, const QString& connect)
{
    gstrDBConnect = connect;
    gcnDatabase = DbConnection::open(connect);
    gstrOpenFilter = " WHERE  Status <> 3 ";
    gstrClosedFilter = " WHERE  Status = 3 ";
    glngUserID = 1;
    gintUserType = 2;
    ReportContext context;
    context.today = QDate(2026, 3, 2);
    context.startDate = QDate(1900, 1, 1);
    context.endDate = context.today;
    context.userType = 2;
    context.openFilter = gstrOpenFilter;
    context.closedFilter = gstrClosedFilter;
    context.engine = gcnDatabase->engine();
    const ReportDefinition def = *ReportDefinitionFor(number, context);
    gintReportNumber = number;
    gdtmReportDates[0] = QDateTime(context.startDate, QTime(0, 0));
    gdtmReportDates[1] = QDateTime(context.endDate, QTime(0, 0));
    return def;
}

// The child: the engine (rows read, formatted, paginated, PDF written), its peak memory, then the floor:
// the same rows read by the SQLite driver and a bare QPdfWriter drawing the same page list. While the
// engine runs it says how far it got about once a second ("PROGRESS <rows> <pages> <ms>"), so that a run
// stopped at the bench's limit still tells where it was.
// ownLink: the rows read as the program reads them, on a connection of their own while the pages are made.
int reportChild(int number, const QString& connect, const QString& dir, bool ownLink = false)
{
    TestFixture fx;
    fx.setUp();
    const ReportDefinition def = reportOver(number, connect);

    QElapsedTimer t;
    t.start();
    qint64 cpu = cpuMs();
    auto layout = incidentLayout(def);
    if (ownLink)
        layout->dataControl().connectionString = ReadConnection::readOnlyConnect(gstrDBConnect);
    layout->setCaption("lblReportName", "Report - " + def.pageTitle);
    qint64 said = 0;
    layout->progress = [&](int rows, int pages) {
        if (t.elapsed() - said >= 1000) {
            said = t.elapsed();
            std::printf("PROGRESS %d %d %lld\n", rows, pages, static_cast<long long>(said));
            std::fflush(stdout);
        }
        return true;
    };
    runOrFail(*layout);
    const qint64 runPart = t.elapsed();
    writePdfOrFail(layout->document(), dir + "/engine13.pdf");
    const qint64 engine = t.elapsed();
    const qint64 engineCpu = cpuMs() - cpu;
    const long rss = maxRssKb();
    const ReportDocument& doc = layout->document();

    if (ownLink) {
        // The engines side by side need no floor: the run's own figures, the floor's left at nothing.
        std::printf("RESULT %lld %d 0 0 0 %ld %lld 0 0 %lld %ld\n", static_cast<long long>(engine),
                    doc.pageCount(), rss, static_cast<long long>(engineCpu), static_cast<long long>(runPart),
                    rss);
        std::fflush(stdout);
        layout.reset();
        gcnDatabase->close();
        gcnDatabase.reset();
        fx.tearDown();
        return 0;
    }
    // Floor, rows: every value of every row through the driver, nothing else.
    t.restart();
    cpu = cpuMs();
    qint64 rows = 0;
    {
        QSqlQuery q = gcnDatabase->query(def.query.sql, def.query.values);
        const int n = q.record().count();
        while (q.next()) {
            for (int i = 0; i < n; ++i)
                q.value(i);
            ++rows;
        }
    }
    const qint64 floorRows = t.elapsed();
    const qint64 floorRowsCpu = cpuMs() - cpu;

    // Floor, drawing: every item of the page list (texts, lines, check boxes, the logo), timed without
    // reading the pages back.
    Span draw;
    {
        QPdfWriter writer(dir + "/bare13.pdf");
        writer.setResolution(1200);
        writer.setPageLayout(
            QPageLayout(QPageSize(QPageSize::Letter),
                        doc.orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF()));
        draw.start();
        QPainter painter(&writer);
        // The engine's pen: lines of the same width (a hairline pen costs the writer more per line).
        QPen pen(Qt::black);
        pen.setWidthF(15);
        painter.setPen(pen);
        const double scale = writer.width() / doc.pageSize.width();
        BareText texts;
        draw.stop();
        for (int p = 0; p < doc.pageCount(); ++p) {
            const ReportPage& page = doc.page(p);
            draw.start();
            if (p > 0)
                writer.newPage();
            painter.resetTransform();
            painter.scale(scale, scale);
            for (const ReportItem& item : page.items)
                switch (item.kind) {
                case ReportItem::Text:
                    texts.draw(painter, item);
                    break;
                case ReportItem::Line:
                    painter.drawLine(item.line);
                    break;
                case ReportItem::CheckBox:
                    painter.drawRect(item.rect);
                    if (item.checked) {
                        painter.drawLine(item.rect.topLeft(), item.rect.bottomRight());
                        painter.drawLine(item.rect.topRight(), item.rect.bottomLeft());
                    }
                    break;
                case ReportItem::Image:
                    painter.drawImage(item.rect, item.image);
                    break;
                }
            draw.stop();
        }
        draw.start();
        painter.end();
        draw.stop();
    }
    // The process's peak once the floor has run too: the bare writer's own memory, for comparison.
    const long rssAfterFloor = maxRssKb();
    std::printf("RESULT %lld %d %lld %lld %lld %ld %lld %lld %lld %lld %ld\n", static_cast<long long>(engine),
                doc.pageCount(), static_cast<long long>(rows), static_cast<long long>(floorRows),
                static_cast<long long>(draw.wallNs / 1000000), rss, static_cast<long long>(engineCpu),
                static_cast<long long>(floorRowsCpu), static_cast<long long>(draw.cpuNs / 1000000),
                static_cast<long long>(runPart), rssAfterFloor);
    std::fflush(stdout);
    layout.reset();
    gcnDatabase->close();
    gcnDatabase.reset();
    fx.tearDown();
    return 0;
}

// A child's run: what it printed, how it ended, and the largest resident size seen of it.
struct ChildRun
{
    QByteArray out;
    bool ok = false;      // ended by itself, with exit code 0
    QString failure;      // how it ended otherwise
    bool stopped = false; // stopped at the limit
    long peakKb = 0;
    qint64 ms = 0;
};

long residentKb(qint64 pid)
{
    QFile f(QString("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Runs this program once for each list of args, each as a child of its own, all at the same time; a child
// that runs past limitSeconds or grows past limitMb (0: no limit) is stopped, by its own handle, and said
// to have not finished. A child that ends with another code than 0, or by a signal, has failed: nothing it
// printed counts.
std::vector<ChildRun> runChildren(const QString& program, const QList<QStringList>& argsOfEach,
                                  double limitSeconds = 0, long limitMb = 0)
{
    std::vector<ChildRun> runs(size_t(argsOfEach.size()));
    std::vector<std::unique_ptr<QProcess>> children;
    std::vector<qint64> pids;
    QElapsedTimer t;
    t.start();
    for (qsizetype k = 0; k < argsOfEach.size(); ++k) {
        auto child = std::make_unique<QProcess>();
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(program, argsOfEach[k]);
        if (!child->waitForStarted(-1))
            runs[size_t(k)].failure = "it did not start: " + child->errorString();
        pids.push_back(child->processId());
        children.push_back(std::move(child));
    }
    const auto running = [](const QProcess& c) { return c.state() != QProcess::NotRunning; };
    std::vector<bool> ended(children.size(), false);
    for (;;) {
        bool any = false;
        for (size_t k = 0; k < children.size(); ++k) {
            QProcess& child = *children[k];
            ChildRun& run = runs[k];
            if (ended[k] || !run.failure.isEmpty())
                continue;
            child.waitForFinished(children.size() == 1 ? 200 : 50);
            run.out += child.readAllStandardOutput();
            if (!running(child)) {
                ended[k] = true;
                run.ms = t.elapsed();
                continue;
            }
            any = true;
            run.peakKb = std::max(run.peakKb, residentKb(pids[k]));
            const bool late = limitSeconds > 0 && t.elapsed() > limitSeconds * 1000;
            const bool large = limitMb > 0 && run.peakKb > limitMb * 1024;
            if (late || large) {
                child.kill();
                child.waitForFinished(-1);
                run.out += child.readAllStandardOutput();
                run.stopped = true;
                run.ms = t.elapsed();
                run.failure = QString("did not finish within %1 s / %2 MB (stopped at %3 s, %4 MB)")
                                  .arg(limitSeconds, 0, 'f', 0)
                                  .arg(limitMb)
                                  .arg(t.elapsed() / 1000.0, 0, 'f', 1)
                                  .arg(run.peakKb / 1024.0, 0, 'f', 0);
                ended[k] = true;
            }
        }
        if (!any)
            break;
    }
    for (size_t k = 0; k < children.size(); ++k) {
        QProcess& child = *children[k];
        ChildRun& run = runs[k];
        if (run.stopped || !run.failure.isEmpty())
            continue;
        run.out += child.readAllStandardOutput();
        if (child.exitStatus() != QProcess::NormalExit)
            run.failure = QString("it ended by a signal (%1)").arg(child.exitCode());
        else if (child.exitCode() != 0)
            run.failure = QString("it ended with exit code %1").arg(child.exitCode());
        run.ok = run.failure.isEmpty();
    }
    return runs;
}

ChildRun runChild(const QString& program, const QStringList& args, double limitSeconds = 0, long limitMb = 0)
{
    return runChildren(program, {args}, limitSeconds, limitMb).front();
}

// The line of a child's output that starts with tag, split at its blanks; empty when there is none.
QStringList lineOf(const QByteArray& out, const char* tag)
{
    const qsizetype at = out.lastIndexOf(QByteArray(tag) + ' ');
    if (at < 0 || (at > 0 && out.at(at - 1) != '\n'))
        return {};
    return QString::fromUtf8(out.mid(at)).section('\n', 0, 0).split(' ');
}

// A bench's runs refused because a child failed: the bench ends with a code that says so.
int g_refused = 0;

void report13(const QString& program, int incidents, const TestFixture& fx, const QString& dir)
{
    // Each size starts from a database of its own; an earlier run's file stays otherwise.
    TestDatabase::closeShared();
    for (const char* name :
         {"MarvolanDB.mdb", "MarvolanDB.mdb-journal", "Marvolan.CFG", "Marvolan.CFG-journal"})
        QFile::remove(fx.path(QString::fromLatin1(name)));
    IncidentDb db;
    db.create(TestDatabase::SQLite, fx);
    QElapsedTimer t;
    t.start();
    fillReport13Data(db, incidents);
    const qint64 fill = t.elapsed();
    const QString connect = db.connectString();
    TestDatabase::closeShared();

    const ChildRun child = runChild(program, {"--report13-child", connect, dir});
    const QStringList f = lineOf(child.out, "RESULT");
    if (!child.ok || f.size() < 12) {
        std::printf("report 13, %d incidents: REFUSED, the child failed: %s\n", incidents,
                    qPrintable(child.ok ? QString("no result line") : child.failure));
        ++g_refused;
        return;
    }
    const double engine = f[1].toDouble(), rows = f[4].toDouble(), draw = f[5].toDouble();
    const double engineCpu = f[7].toDouble(), rowsCpu = f[8].toDouble(), drawCpu = f[9].toDouble();
    const double floor = rows + draw, floorCpu = rowsCpu + drawCpu;
    std::printf(
        "report 13, %7d incidents (made in %lld ms): %s pages, %s rows; engine peak memory %.0f MB "
        "(with the floor run after it: %.0f MB); the engine's run (rows read, formatted, paginated) %s ms "
        "of its wall time\n"
        "  wall:      engine %8.0f ms, floor %8.0f ms (rows %.0f + bare QPdfWriter %.0f), ratio %.2f\n"
        "  processor: engine %8.0f ms, floor %8.0f ms (rows %.0f + bare QPdfWriter %.0f), ratio %.2f\n",
        incidents, static_cast<long long>(fill), qPrintable(f[2]), qPrintable(f[3]), f[6].toDouble() / 1024.0,
        f[11].toDouble() / 1024.0, qPrintable(f[10]), engine, floor, rows, draw,
        floor > 0 ? engine / floor : 0.0, engineCpu, floorCpu, rowsCpu, drawCpu,
        floorCpu > 0 ? engineCpu / floorCpu : 0.0);
    std::fflush(stdout);
}

// --fill: incidents of report 13's shape added to an existing program database, so that a user can try
// the report on a large database (the demo's, for instance). The products, users, requesters, priorities,
// request types and statuses the database has are used; products are added only when it has none.
std::shared_ptr<DbConnection> openForFill(const QString& target)
{
    const bool isFile = !target.contains('=') && QFileInfo(target).isFile();
    return DbConnection::open(
        isFile ? DatabaseSetup::sqliteConnectString(QFileInfo(target).absoluteFilePath()) : target);
}

QVariantList column(DbConnection& conn, const QString& sql)
{
    QVariantList values;
    QSqlQuery q = conn.query(sql);
    while (q.next())
        values << q.value(0);
    q.finish();
    return values;
}

int fill(int incidents, const QString& target)
{
    if (incidents <= 0) {
        std::fprintf(stderr, "fill: give a number of incidents above 0\n");
        return 2;
    }
    std::shared_ptr<DbConnection> conn;
    try {
        conn = openForFill(target);
    } catch (const AppError& e) {
        std::fprintf(stderr, "fill: %s\n", qPrintable(e.text));
        return 1;
    }
    QVariantList products =
        column(*conn, "SELECT ID FROM Projects WHERE Description IS NOT NULL ORDER BY ID");
    QVariantList users = column(*conn, "SELECT ID FROM UserNames ORDER BY ID");
    QVariantList requesters = column(*conn, "SELECT EmployeeNo FROM Employees ORDER BY EmployeeNo");
    QVariantList priorities = column(*conn, "SELECT Priority FROM Priorities ORDER BY Priority");
    QVariantList types = column(*conn, "SELECT Type FROM RequestType ORDER BY Type");
    QVariantList closeCodes = column(*conn, "SELECT Code FROM ClosedCodes ORDER BY Code");
    QVariantList open =
        column(*conn, "SELECT StatusCode FROM Status WHERE IsClosedCode = 0 ORDER BY StatusCode");
    QVariantList closed =
        column(*conn, "SELECT StatusCode FROM Status WHERE IsClosedCode <> 0 ORDER BY StatusCode");
    const auto orOne = [](QVariantList& list, QVariant v) {
        if (list.isEmpty())
            list << v;
    };
    orOne(users, 1);
    orOne(requesters, QVariant());
    orOne(priorities, 1);
    orOne(types, 1);
    orOne(closeCodes, -1);
    orOne(open, 1);
    orOne(closed, 3);
    const qlonglong firstTicket = conn->scalar("SELECT MAX(TicketID) FROM Tickets").toLongLong() + 1;
    qlonglong log = conn->scalar("SELECT MAX(LogNumber) FROM HistoryLog").toLongLong();
    QSqlDatabase db = conn->database();
    const QString date = db.driver()->escapeIdentifier("Date", QSqlDriver::FieldName);
    QElapsedTimer t;
    t.start();
    try {
        conn->beginTrans();
        QSqlQuery q(db);
        if (products.isEmpty()) {
            const qlonglong first = conn->scalar("SELECT MAX(ID) FROM Projects").toLongLong() + 1;
            q.prepare("INSERT INTO Projects (ID, Description, IsActive) VALUES (?, ?, -1)");
            for (int p = 0; p < 10; ++p) {
                q.addBindValue(first + p);
                q.addBindValue(QString("Product %1").arg(p + 1, 2, 10, QChar('0')));
                if (!q.exec())
                    throw AppError(ErrNo::Generic, q.lastError().text());
                products << first + p;
            }
        }
        QSqlQuery ticket(db), history(db);
        ticket.prepare("INSERT INTO Tickets (TicketID, OpenDate, CloseDate, Status, StatusDate, Priority, "
                       "RequestType, Project, AssignedTo, RequestedBy, CreatedBy, ModifiedBy, CloseCode, "
                       "Description, Title, PhoneNumber, FixRelease, ReportedRelease, ComputerName) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        history.prepare("INSERT INTO HistoryLog (LogNumber, ID, " + date +
                        ", Notes, Who) VALUES (?, ?, ?, ?, ?)");
        const QString more =
            ", and the user has to enter the whole order again from the start; it happens on "
            "every workstation of the branch since the last update";
        const auto pick = [](const QVariantList& list, qlonglong i) { return list[int(i % list.size())]; };
        for (qlonglong i = 0; i < incidents; ++i) {
            const qlonglong id = firstTicket + i;
            // A quarter of the incidents closed; descriptions of one to three lines.
            const bool isClosed = i % 4 == 3;
            const QString opened = QString("2025-%1-%2 10:00:00")
                                       .arg(1 + i % 12, 2, 10, QChar('0'))
                                       .arg(1 + i % 28, 2, 10, QChar('0'));
            const QVariant user = pick(users, i);
            for (const QVariant& v : QVariantList{
                     id, opened, QString(isClosed ? "2026-01-15 10:00:00" : "1899-12-30 00:00:00"),
                     isClosed ? pick(closed, i) : pick(open, i), opened, pick(priorities, i), pick(types, i),
                     pick(products, i), user, pick(requesters, i), user, user,
                     isClosed ? pick(closeCodes, i) : QVariant(-1),
                     QString(
                         "Incident %1: the order entry screen stops with an error when a customer is saved")
                             .arg(id) +
                         more.left(int(i % 3) * 70),
                     "Buyer", "2214", "1.00.0000", "1.00.0000", QString("PC-%1").arg(i % 90)})
                ticket.addBindValue(v);
            if (!ticket.exec())
                throw AppError(ErrNo::Generic, ticket.lastError().text());
            for (int h = 0; h < 3; ++h) {
                ++log;
                for (const QVariant& v :
                     QVariantList{log, id,
                                  QString("2025-12-%1 09:%2:00")
                                      .arg(1 + h * 5, 2, 10, QChar('0'))
                                      .arg(log % 60, 2, 10, QChar('0')),
                                  QString("History entry %1, what was done and by whom").arg(log), user})
                    history.addBindValue(v);
                if (!history.exec())
                    throw AppError(ErrNo::Generic, history.lastError().text());
            }
            // Committed in parts: a long write would hold off every other copy of the program.
            if ((i + 1) % 10000 == 0 && i + 1 < incidents) {
                conn->commitTrans();
                conn->beginTrans();
                std::printf("%lld incidents added\n", i + 1);
                std::fflush(stdout);
            }
        }
        conn->commitTrans();
    } catch (const AppError& e) {
        if (conn->inTransaction())
            conn->rollbackTrans();
        std::fprintf(stderr, "fill: %s\n", qPrintable(e.text));
        return 1;
    }
    std::printf("%d incidents added (numbers %lld to %lld) in %lld ms\n", incidents, firstTicket,
                firstTicket + incidents - 1, static_cast<long long>(t.elapsed()));
    return 0;
}

// --route-child: report 13 on one route in a process of its own, its peak memory its own. "view" opens
// the viewer as the dispatcher does (with the first page, the run going on) and turns to every
// stride-th page, drawing each; "pdf" writes the PDF file; "print" prints on a printer that writes a
// PDF file. Prints "ROUTE <route> <pages> <peak KB> <first page ms> <total ms> <pages drawn>".
int routeChild(const QString& route, const QString& connect, const QString& dir)
{
    TestFixture fx;
    fx.setUp();
    const ReportDefinition def = reportOver(13, connect);

    QElapsedTimer t;
    t.start();
    std::shared_ptr<ReportLayout> layout = incidentLayout(def);
    layout->setCaption("lblReportName", "Report - Open Incident Detail Grouped by Product");
    qint64 firstPage = -1;
    int drawn = 0;
    if (route == "view") {
        auto view = std::make_shared<ReportPageView>(layout);
        bool shown = false;
        layout->progress = [&](int rows, int pages) {
            if (!shown && pages > 0) {
                ReportPreview::present(view, "Open Incident Detail Grouped by Product");
                QCoreApplication::processEvents();
                shown = true;
                firstPage = t.elapsed();
            }
            return !shown || view->step(rows, pages);
        };
        const bool made = layout->run();
        view->runOver(made);
        const int pages = view->pageCount();
        const int stride = std::max(1, pages / 2000);
        for (int p = 0; p < pages; p += stride) {
            view->goTo(p); // the window draws the page turned to
            QCoreApplication::processEvents();
            ++drawn;
        }
        view->last();
        QCoreApplication::processEvents();
    } else if (route == "print") {
        runOrFail(*layout);
        QPrinter& printer = ProgramPrinter();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir + "/printed13.pdf");
        printOnProgramPrinter(layout->document());
    } else {
        runOrFail(*layout);
        writePdfOrFail(layout->document(), dir + "/route13.pdf");
    }
    const qint64 total = t.elapsed();
    std::printf("ROUTE %s %d %ld %lld %lld %d\n", qPrintable(route), layout->document().pageCount(),
                maxRssKb(), static_cast<long long>(firstPage), static_cast<long long>(total), drawn);
    std::fflush(stdout);
    // The viewer's window, the report and the shared connection go now, while the SQL driver is still
    // there: the connection closed from a static destructor at exit, after the driver's own statics, ends
    // the process with a crash.
    for (QWidget* w : QApplication::topLevelWidgets())
        w->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    layout.reset();
    gcnDatabase->close();
    gcnDatabase.reset();
    fx.tearDown();
    return 0;
}

// --view: report 13 viewed, printed and written to PDF, each in a child of its own over the same
// database: the viewer's peak memory against the PDF route's.
void viewRoutes(const QString& program, int incidents, const TestFixture& fx, const QString& dir)
{
    TestDatabase::closeShared();
    for (const char* name :
         {"MarvolanDB.mdb", "MarvolanDB.mdb-journal", "Marvolan.CFG", "Marvolan.CFG-journal"})
        QFile::remove(fx.path(QString::fromLatin1(name)));
    IncidentDb db;
    db.create(TestDatabase::SQLite, fx);
    fillReport13Data(db, incidents);
    const QString connect = db.connectString();
    TestDatabase::closeShared();
    for (const char* route : {"pdf", "view", "print"}) {
        const ChildRun child = runChild(program, {"--route-child", QString::fromLatin1(route), connect, dir});
        const QStringList f = lineOf(child.out, "ROUTE");
        if (!child.ok || f.size() < 7) {
            std::printf("report 13, %d incidents, %s: REFUSED, the child failed: %s\n", incidents, route,
                        qPrintable(child.ok ? QString("no result line") : child.failure));
            ++g_refused;
            continue;
        }
        std::printf("report 13, %7d incidents, %-5s: %s pages, peak memory %6.0f MB, %s ms in all", incidents,
                    route, qPrintable(f[2]), f[3].toDouble() / 1024.0, qPrintable(f[5]));
        if (QLatin1String(route) == QLatin1String("view"))
            std::printf("; the viewer showed page 1 after %s ms and drew %s pages turned to",
                        qPrintable(f[4]), qPrintable(f[6]));
        std::printf("\n");
        std::fflush(stdout);
    }
}

// The reports whose layouts keep bands together (a group heading with its first detail or its whole
// group, an incident with its history), beside report 13 (open incidents by product).
struct KeptReport
{
    int number;
    const char* what;
};
const KeptReport kKeptReports[] = {
    {13, "open incident detail by product (the yardstick)"},
    {2, "incident detail grouped by assignee (the product with its whole group)"},
    {21, "incidents by requester (heading with its first incident)"},
    {15, "assignee activity (heading with its first incident; its history read per incident)"},
    {16, "open incident summary by product"},
    {17, "open and closed incident detail by product (with count lists)"},
    {19, "open and closed incident summary by product (with count lists)"},
};

// Incidents of report 13's shape, all in one group or spread over 5 assignees and 5 requesters x 3
// products, three history entries each; made in one statement per table.
void fillShaped(IncidentDb& db, int incidents, bool spread)
{
    QSqlDatabase c = db.open();
    c.transaction();
    QSqlQuery q(c);
    auto run = [&q](const QString& sql) {
        if (!q.exec(sql))
            std::fprintf(stderr, "fill: %s\n", qPrintable(q.lastError().text()));
    };
    const int products = spread ? 3 : 1;
    const int people = spread ? 5 : 1;
    // Put in by hand: the statement's printf formats would read as QString::arg's places.
    const QString p = QString::number(products), n = QString::number(people);
    run("INSERT INTO UserNames (ID, UserName, UserType, FirstName, LastName, Name) VALUES "
        "(4, 'una', 1, 'Una', 'Fourth', 'Una Fourth'), (5, 'vic', 1, 'Vic', 'Fifth', 'Vic Fifth')");
    run("INSERT INTO Employees (EmployeeNo, FirstName, LastName, [Terminated], Title, Email) VALUES "
        "(103, 'Tom', 'Third', 0, 'Clerk', ''), (104, 'Fay', 'Fourth', 0, 'Clerk', '')");
    run(QString(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO Projects (ID, Description, IsActive) SELECT 100 + i, printf('Product %02d', i), -1 "
            "FROM n")
            .arg(products));
    // A quarter of the incidents closed; descriptions of one to three lines.
    run(QString(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO Tickets (TicketID, OpenDate, CloseDate, Status, StatusDate, Priority, RequestType, "
            "Project, AssignedTo, RequestedBy, CreatedBy, ModifiedBy, CloseCode, Description, Title, "
            "PhoneNumber, FixRelease, ReportedRelease, ComputerName) "
            "SELECT i, printf('2025-%02d-%02d 10:00:00', 1 + i % 12, 1 + i % 28), "
            "CASE WHEN i % 4 = 0 THEN '2026-01-15 10:00:00' ELSE '1899-12-30 00:00:00' END, "
            "CASE WHEN i % 4 = 0 THEN 3 ELSE 1 + i % 2 END, printf('2025-%02d-%02d 10:00:00', 1 + i % 12, "
            "1 + i % 28), 1 + i % 4, 1 + i % 4, 101 + i % " +
            p + ", 1 + (i / " + p + ") % " + n + ", 100 + (i / " + p + ") % " + n +
            ", 1, 2, "
            "CASE WHEN i % 4 = 0 THEN 1 + i % 5 ELSE -1 END, "
            "'Incident ' || i || ': the order entry screen stops with an error when a customer is saved' "
            "|| substr(', and the user has to enter the whole order again from the start; it happens on "
            "every workstation of the branch since the last update', 1, (i % 3) * 70), "
            "'Buyer', '2214', '1.00.0000', '1.00.0000', 'PC-' || (i % 90) FROM n")
            .arg(incidents));
    run(QString("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO HistoryLog (LogNumber, ID, Date, Notes, Who) "
                "SELECT i, 1 + (i - 1) / 3, printf('2025-12-%02d 09:%02d:00', 1 + (i % 3) * 5, i % 60), "
                "'History entry ' || i || ', what was done and by whom', 1 FROM n")
            .arg(3 * qint64(incidents)));
    c.commit();
    db.close();
}

// --keeps: each report with a keep at a size, in both shapes, in a child of its own against its floor
// (its rows read by the driver, a bare QPdfWriter drawing its page list), beside report 13 in the same
// shape. A run past the limit (by default four times what report 13 took in that shape, engine and floor, at
// least a minute, and 4 GB) is stopped and said not to have finished. Together: each report runs at the same
// time as a report 13 of its own, so that a machine busier in one run than in the other does not show as
// the report's time.
void keptReports(const QString& program, int incidents, const QList<int>& numbers, double limitSeconds,
                 long limitMb, const QList<bool>& shapes, bool together, const TestFixture& fx,
                 const QString& dir)
{
    for (const bool spread : shapes) {
        const char* shape = spread ? "spread over 5 assignees x 3 products" : "all in one group";
        TestDatabase::closeShared();
        for (const char* name :
             {"MarvolanDB.mdb", "MarvolanDB.mdb-journal", "Marvolan.CFG", "Marvolan.CFG-journal"})
            QFile::remove(fx.path(QString::fromLatin1(name)));
        IncidentDb db;
        db.create(TestDatabase::SQLite, fx);
        QElapsedTimer made;
        made.start();
        fillShaped(db, incidents, spread);
        const QString connect = db.connectString();
        TestDatabase::closeShared();
        std::printf("%d incidents %s (made in %.1f s); load average %s\n", incidents, shape,
                    made.elapsed() / 1000.0, qPrintable(loadAverage()));
        std::fflush(stdout);
        double yardstickMs = 0, yardstickMb = 0, yardstickChildMs = 0;
        // One child's line; false when it did not give one.
        const auto say = [&](const KeptReport& r, const ChildRun& child, const char* beside) {
            const QStringList f = lineOf(child.out, "RESULT");
            if (child.stopped) {
                const QStringList at = lineOf(child.out, "PROGRESS");
                std::printf("report %2d, %s%s: %s; %s rows read and %s pages made by then\n", r.number, shape,
                            beside, qPrintable(child.failure), qPrintable(at.value(1, "0")),
                            qPrintable(at.value(2, "0")));
                std::fflush(stdout);
                return false;
            }
            if (!child.ok || f.size() < 12) {
                std::printf("report %2d, %s%s: REFUSED, the child failed: %s\n", r.number, shape, beside,
                            qPrintable(child.ok ? QString("no result line") : child.failure));
                ++g_refused;
                return false;
            }
            const double engine = f[1].toDouble(), rows = f[4].toDouble(), draw = f[5].toDouble();
            const double engineCpu = f[7].toDouble(), floorCpu = f[8].toDouble() + f[9].toDouble();
            const double floor = rows + draw, mb = f[6].toDouble() / 1024.0;
            if (r.number == 13) {
                yardstickMs = engine;
                yardstickChildMs = double(child.ms);
                yardstickMb = mb;
            }
            std::printf(
                "report %2d, %s%s: %s pages, %s rows; engine %.1f s (processor %.1f s), floor %.1f s "
                "(rows %.1f + bare QPdfWriter %.1f): ratio %.2f (processor %.2f); peak memory %.0f MB",
                r.number, shape, beside, qPrintable(f[2]), qPrintable(f[3]), engine / 1000, engineCpu / 1000,
                floor / 1000, rows / 1000, draw / 1000, floor > 0 ? engine / floor : 0.0,
                floorCpu > 0 ? engineCpu / floorCpu : 0.0, mb);
            if (r.number != 13 && yardstickMs > 0)
                std::printf("; against report 13: time %.2fx, memory %.2fx", engine / yardstickMs,
                            yardstickMb > 0 ? mb / yardstickMb : 0.0);
            std::printf("  [%s]\n", r.what);
            std::fflush(stdout);
            return true;
        };
        const KeptReport& yardstick = kKeptReports[0];
        for (const KeptReport& r : kKeptReports) {
            if (!numbers.contains(r.number) || (together && r.number == 13))
                continue;
            const double seconds =
                limitSeconds > 0
                    ? limitSeconds
                    : (yardstickChildMs > 0 ? std::max(60.0, 4 * yardstickChildMs / 1000.0) : 3600.0);
            const QStringList args{"--report-child", QString::number(r.number), connect};
            if (!together) {
                say(r, runChild(program, args + QStringList{dir}, seconds, limitMb), "");
                continue;
            }
            // Report 13 again beside each report, each in a folder of its own: whatever else the machine
            // does while they run weighs on both.
            for (const char* sub : {"/yardstick", "/report"})
                QDir().mkpath(dir + sub);
            const QStringList thirteen{"--report-child", "13", connect, dir + "/yardstick"};
            const std::vector<ChildRun> both =
                runChildren(program, {thirteen, args + QStringList{dir + "/report"}}, seconds, limitMb);
            yardstickMs = 0;
            const QByteArray beside = QString(" (beside report %1)").arg(r.number).toUtf8();
            if (say(yardstick, both[0], beside.constData()))
                say(r, both[1], " (beside report 13)");
            else
                say(r, both[1], " (beside report 13, which failed)");
        }
    }
}

} // namespace

// bench_reports                      the list layouts, report 17 and report 13 at 10,000 incidents
// Report 13's data on the MariaDB server: the same rows as fillReport13Data, from the server's sequence
// tables.
void fillReport13Server(IncidentDb& db, int incidents)
{
    QSqlDatabase c = db.open();
    QSqlQuery q(c);
    auto run = [&q](const QString& sql) {
        if (!q.exec(sql))
            std::fprintf(stderr, "fill: %s\n", qPrintable(q.lastError().text()));
    };
    const QString opened =
        "CONCAT('2025-', LPAD(1 + seq % 12, 2, '0'), '-', LPAD(1 + seq % 28, 2, '0'), ' 10:00:00')";
    run("INSERT INTO Projects (ID, Description, IsActive) SELECT 100 + seq, CONCAT('Product ', LPAD(seq, 2, "
        "'0')), -1 FROM seq_1_to_50");
    run(QString(
            "INSERT INTO Tickets (TicketID, OpenDate, CloseDate, Status, StatusDate, Priority, "
            "RequestType, Project, AssignedTo, RequestedBy, CreatedBy, ModifiedBy, CloseCode, Description, "
            "Title, PhoneNumber, FixRelease, ReportedRelease, ComputerName) "
            "SELECT seq, %2, CASE WHEN seq % 4 = 0 THEN '2026-01-15 10:00:00' ELSE '1899-12-30 00:00:00' "
            "END, CASE WHEN seq % 4 = 0 THEN 3 ELSE 1 + seq % 2 END, %2, 1 + seq % 4, 1 + seq % 4, "
            "101 + seq % 50, 1 + seq % 2, 100, 1, 2, CASE WHEN seq % 4 = 0 THEN 1 + seq % 5 ELSE -1 END, "
            "CONCAT('Incident ', seq, ': the order entry screen stops with an error when a customer is "
            "saved', SUBSTR(', and the user has to enter the whole order again from the start; it happens "
            "on every workstation of the branch since the last update', 1, (seq % 3) * 70)), "
            "'Buyer', '2214', '1.00.0000', '1.00.0000', CONCAT('PC-', seq % 90) FROM seq_1_to_%1")
            .arg(incidents)
            .arg(opened));
    run(QString(
            "INSERT INTO HistoryLog (LogNumber, ID, `Date`, Notes, Who) "
            "SELECT seq, 1 + (seq - 1) DIV 3, CONCAT('2025-12-', LPAD(1 + (seq % 3) * 5, 2, '0'), ' 09:', "
            "LPAD(seq % 60, 2, '0'), ':00'), CONCAT('History entry ', seq, ', what was done and by whom'), 1 "
            "FROM seq_1_to_%1")
            .arg(3 * qint64(incidents)));
    db.close();
}

// --engines: the reports at a size on SQLite and on the MariaDB server of the test script (the same rows),
// each in a child of its own on the program's route (the rows read on a connection of their own while the
// pages are made), side by side: wall and processor time, peak memory.
void engines(const QString& program, int incidents, const QList<int>& numbers,
             QList<TestDatabase::Engine> kinds, const TestFixture& fx, const QString& dir)
{
    struct Figures
    {
        bool ran = false;
        double wall = 0, cpu = 0, peakMb = 0;
        QString pages;
    };
    if (!TestFixture::mariadb() && kinds.removeAll(TestDatabase::MariaDB) > 0)
        std::printf("no MariaDB server: start one with scripts/mariadb-test.sh and source its env file\n");
    QMap<int, QMap<int, Figures>> figures; // by report, by engine
    for (const TestDatabase::Engine kind : kinds) {
        const char* name = kind == TestDatabase::SQLite ? "SQLite" : "MariaDB";
        TestDatabase::closeShared();
        for (const char* file :
             {"MarvolanDB.mdb", "MarvolanDB.mdb-journal", "Marvolan.CFG", "Marvolan.CFG-journal"})
            QFile::remove(fx.path(QString::fromLatin1(file)));
        IncidentDb db;
        db.create(kind, fx);
        QElapsedTimer t;
        t.start();
        if (kind == TestDatabase::SQLite)
            fillReport13Data(db, incidents);
        else
            fillReport13Server(db, incidents);
        std::printf("%s: %d incidents made in %lld ms\n", name, incidents,
                    static_cast<long long>(t.elapsed()));
        std::fflush(stdout);
        const QString connect = db.connectString();
        TestDatabase::closeShared();
        for (const int number : numbers) {
            const ChildRun child =
                runChild(program, {"--report-child", QString::number(number), connect, dir, "--own-link"});
            const QStringList f = lineOf(child.out, "RESULT");
            if (!child.ok || f.size() < 12) {
                std::printf("report %d on %s: REFUSED, the child failed: %s\n", number, name,
                            qPrintable(child.ok ? QString("no result line") : child.failure));
                ++g_refused;
                continue;
            }
            Figures& out = figures[number][int(kind)];
            out.ran = true;
            out.wall = f[1].toDouble();
            out.cpu = f[7].toDouble();
            out.peakMb = f[6].toDouble() / 1024.0;
            out.pages = f[2];
            std::printf(
                "report %d on %s: %s pages, wall %.0f ms (the run %s ms, then the PDF), processor %.0f ms, "
                "peak memory %.0f MB\n",
                number, name, qPrintable(f[2]), out.wall, qPrintable(f[10]), out.cpu, out.peakMb);
            std::fflush(stdout);
        }
        db.drop();
    }
    std::printf("\n%d incidents          SQLite: wall / processor / peak       MariaDB: wall / processor / "
                "peak\n",
                incidents);
    for (const int number : numbers) {
        std::printf("report %-3d", number);
        for (const TestDatabase::Engine kind : {TestDatabase::SQLite, TestDatabase::MariaDB}) {
            const Figures f = figures.value(number).value(int(kind));
            if (f.ran)
                std::printf("        %8.1f s / %8.1f s / %6.0f MB", f.wall / 1000.0, f.cpu / 1000.0,
                            f.peakMb);
            else
                std::printf("        %37s", "not run");
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

// bench_reports --report13 N[,N...]  report 13 only, at each size (10000,100000,1000000 takes long)
// bench_reports --view N[,N...]     report 13 viewed (pages turned to), printed and to PDF, peak memory
// bench_reports --keeps [N] [--reports 13,2,...] [--limit SECONDS,MB] [--shape spread|group] [--together]
//                                     each report with a keep (2, 15, 16, 17, 19, 21) beside report 13 at N
//                                     incidents (100000; 1000000 for the real figures) in two shapes (spread,
//                                     one group; or the one named), each against its floor with its peak
//                                     memory; a run past the limit is stopped and said not to have finished;
//                                     --together runs report 13 again at the same time as each report, and
//                                     compares the report with the report 13 run beside it
// bench_reports --engines N [--reports 13,2] [--engine sqlite|mariadb]
//                                     reports 13 and 2 (or those named) at N incidents on SQLite and on the
//                                     test script's MariaDB server (or the one named), on the program's
//                                     route, side by side: time and peak memory
// bench_reports --fill N TARGET       adds N incidents to the program database TARGET (a database file
//                                     or a connect string), for trying report 13 in the program
int main(int argc, char** argv)
{
    // As the program does: the time zone read once, not at every local-time conversion.
    setenv("TZ", ":/etc/localtime", 0);
    // The program's allocator policy (src/app/main.cpp).
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    TestFixture::prepareProcessEnvironment();
    // The viewer is a window: its child runs with the widgets.
    const bool widgets = argc >= 2 && std::strcmp(argv[1], "--route-child") == 0;
    std::unique_ptr<QGuiApplication> application =
        widgets ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QGuiApplication>(argc, argv);
    QGuiApplication& app = *application;
    const QStringList args = app.arguments();
    if (args.size() >= 5 && args[1] == "--route-child") {
        InstallReportWindowHooks();
        return routeChild(args[2], args[3], args[4]);
    }
    if (args.size() >= 4 && args[1] == "--report13-child")
        return reportChild(13, args[2], args[3]);
    if (args.size() >= 5 && args[1] == "--report-child")
        return reportChild(args[2].toInt(), args[3], args[4], args.value(5) == "--own-link");
    if (args.size() >= 3 && args[1] == "--engines") {
        int incidents = args[2].toInt();
        QList<int> numbers{13, 2};
        QList<TestDatabase::Engine> kinds{TestDatabase::SQLite, TestDatabase::MariaDB};
        bool usage = incidents <= 0;
        for (int i = 3; i + 1 < args.size(); i += 2) {
            if (args[i] == "--reports") {
                numbers.clear();
                for (const QString& n : args[i + 1].split(','))
                    numbers << n.toInt();
            } else if (args[i] == "--engine") {
                kinds = {args[i + 1] == "sqlite" ? TestDatabase::SQLite : TestDatabase::MariaDB};
            } else {
                usage = true;
            }
        }
        if (usage || numbers.contains(0)) {
            std::fprintf(
                stderr,
                "usage: bench_reports --engines <incidents> [--reports 13,2] [--engine sqlite|mariadb]\n");
            return 2;
        }
        TestFixture fx;
        fx.setUp();
        QTemporaryDir dir;
        std::printf("load average at the start: %s\n", qPrintable(loadAverage()));
        engines(app.applicationFilePath(), incidents, numbers, kinds, fx, dir.path());
        std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
        fx.tearDown();
        return g_refused == 0 ? 0 : 1;
    }
    if (args.size() >= 2 && args[1] == "--keeps") {
        int incidents = 100000;
        QList<int> numbers;
        for (const KeptReport& r : kKeptReports)
            numbers << r.number;
        double limitSeconds = 0;
        long limitMb = 4096;
        QList<bool> shapes{true, false};
        bool together = false;
        for (int i = 2; i < args.size(); ++i) {
            if (args[i] == "--reports" && i + 1 < args.size()) {
                numbers.clear();
                for (const QString& n : args[++i].split(','))
                    numbers << n.toInt();
            } else if (args[i] == "--shape" && i + 1 < args.size()) {
                const QString shape = args[++i];
                shapes = shape == "spread"  ? QList<bool>{true}
                         : shape == "group" ? QList<bool>{false}
                                            : QList<bool>{};
            } else if (args[i] == "--together") {
                together = true;
            } else if (args[i] == "--limit" && i + 1 < args.size()) {
                const QStringList l = args[++i].split(',');
                limitSeconds = l.value(0).toDouble();
                limitMb = l.size() > 1 ? l[1].toLong() : limitMb;
            } else {
                incidents = args[i].toInt();
            }
        }
        if (incidents <= 0 || shapes.isEmpty()) {
            std::fprintf(stderr, "usage: bench_reports --keeps [incidents] [--reports N,N...] "
                                 "[--limit SECONDS,MB] [--shape spread|group] [--together]\n");
            return 2;
        }
        TestFixture fx;
        fx.setUp();
        QTemporaryDir dir;
        std::printf("load average at the start: %s\n", qPrintable(loadAverage()));
        keptReports(app.applicationFilePath(), incidents, numbers, limitSeconds, limitMb, shapes, together,
                    fx, dir.path());
        std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
        fx.tearDown();
        return g_refused == 0 ? 0 : 1;
    }
    if (args.size() >= 2 && args[1] == "--fill") {
        if (args.size() != 4) {
            std::fprintf(stderr,
                         "usage: bench_reports --fill <incidents> <database file or connect string>\n");
            return 2;
        }
        return fill(args[2].toInt(), args[3]);
    }
    QList<int> sizes{10000};
    const bool views = args.size() >= 3 && args[1] == "--view";
    const bool only13 = views || (args.size() >= 3 && args[1] == "--report13");
    if (only13) {
        sizes.clear();
        for (const QString& n : args[2].split(','))
            sizes << n.toInt();
    }
    TestFixture fx;
    fx.setUp();
    QTemporaryDir dir;
    if (!only13) {
        measureRows("phone list, 20,000 employees", "rptPhoneList", phoneRows(20000), dir.path());
        measureRows("product report, 5,000 products", "rptProducts", productRows(5000), dir.path());

        {
            IncidentDb db;
            db.create(TestDatabase::SQLite, fx);
            fillIncidents(db);
            ReportContext context;
            context.today = QDate(2026, 3, 2);
            context.startDate = QDate(1900, 1, 1);
            context.endDate = context.today;
            const ReportDefinition def = *ReportDefinitionFor(17, context);
            gintReportNumber = 17;
            gdtmReportDates[0] = QDateTime(context.startDate, QTime(0, 0));
            gdtmReportDates[1] = QDateTime(context.endDate, QTime(0, 0));
            const Times times = measure(
                "incidents by product, 2,000 incidents", [&] { return incidentLayout(def); }, dir.path());
            const qint64 rows = best([&] { readReportRows(def.query.sql, def.query.values); });
            std::printf("%-34s %6lld ms; without it the engine takes %.2f times the bare writer's time\n",
                        "  its rows' query", static_cast<long long>(rows),
                        times.bare > 0 ? double(times.engine - rows) / double(times.bare) : 0.0);
            const qint64 engine = times.engine;
            const qint64 counts = countQueries();
            std::printf("%-34s %6lld ms of the engine's %lld ms (%.1f%%)\n", "  its 60 count queries",
                        static_cast<long long>(counts), static_cast<long long>(engine),
                        engine > 0 ? 100.0 * double(counts) / double(engine) : 0.0);
        }
    }
    std::printf("load average at the start: %s\n", qPrintable(loadAverage()));
    for (int n : sizes)
        if (views)
            viewRoutes(app.applicationFilePath(), n, fx, dir.path());
        else
            report13(app.applicationFilePath(), n, fx, dir.path());
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    fx.tearDown();
    return g_refused == 0 ? 0 : 1;
}
