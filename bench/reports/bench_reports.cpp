// The report engine against a bare QPdfWriter, measured in the same run:
//  - engine: a new layout given the rows, formatted, paginated and written to a PDF file;
//  - bare: a QPdfWriter drawing the same texts with the same fonts at the same places (taken from the
//    engine's own page list), nothing else.
// Phone list of 20,000 employees (three columns, groups by initial), product report of 5,000
// products (two lines each), and the open and closed incidents by product (2,000 incidents with five
// history entries each over 20 products, read from a SQLite file, with the three count lists of each
// product). Each side runs three times; the best time counts.
#include "incidents/IncidentDb.h"
#include "reports/ReportDefinitions.h"
#include "reports/ReportLayouts.h"
#include "reports/ReportOutput.h"
#include "reports/ReportText.h"
#include "reports/modReports.h"
#include "support/TestFixture.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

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

void bare(const ReportDocument& doc, const QString& path)
{
    QPdfWriter writer(path);
    writer.setResolution(1200);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter),
                                     doc.orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF()));
    QPainter painter(&writer);
    const double scale = writer.width() / doc.pageSize.width();
    for (size_t p = 0; p < doc.pages.size(); ++p) {
        if (p > 0)
            writer.newPage();
        painter.resetTransform();
        painter.scale(scale, scale);
        for (const ReportItem& item : doc.pages[p].items)
            if (item.kind == ReportItem::Text) {
                painter.setFont(ReportText::qfont(item.font));
                painter.drawText(QPointF(item.x, item.baseline), item.text);
            }
    }
}

using LayoutMaker = std::function<std::unique_ptr<ReportLayout>()>;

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
        layout->run();
        pages = qint64(layout->document().pages.size());
        ReportOutput::writePdf(layout->document(), dir + "/engine.pdf");
    });
    auto layout = make();
    layout->run();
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

} // namespace

int main(int argc, char** argv)
{
    TestFixture::prepareProcessEnvironment();
    QGuiApplication app(argc, argv);
    TestFixture fx;
    fx.setUp();
    QTemporaryDir dir;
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
            "incidents by product, 2,000 incidents",
            [&] {
                auto layout = makeReportLayout(def.layout);
                layout->orientation = def.orientation;
                layout->margins = QMargins(480, 720, 480, 360);
                layout->dataControl().sql = def.query.sql;
                layout->dataControl().values = def.query.values;
                layout->setCaption("lblPageHeader", def.pageTitle);
                return layout;
            },
            dir.path());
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
    fx.tearDown();
    return 0;
}
