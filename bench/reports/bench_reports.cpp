// The report engine against a bare QPdfWriter, measured in the same run:
//  - engine: a new layout given the rows, formatted, paginated and written to a PDF file;
//  - bare: a QPdfWriter drawing the same texts with the same fonts at the same places (taken from the
//    engine's own page list), nothing else.
// Phone list of 20,000 employees (three columns, groups by initial) and product report of 5,000
// products (two lines each). Each side runs three times; the best time counts.
#include "reports/ReportLayouts.h"
#include "reports/ReportOutput.h"
#include "reports/ReportText.h"
#include "support/TestFixture.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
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
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF()));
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

void measure(const char* title, const QString& layoutName, const ReportData& rows, const QString& dir)
{
    qint64 pages = 0;
    const qint64 engine = best([&] {
        auto layout = layoutFor(layoutName, rows);
        layout->run();
        pages = qint64(layout->document().pages.size());
        ReportOutput::writePdf(layout->document(), dir + "/engine.pdf");
    });
    auto layout = layoutFor(layoutName, rows);
    layout->run();
    const qint64 baseline = best([&] { bare(layout->document(), dir + "/bare.pdf"); });
    std::printf("%-34s %6lld pages  engine %6lld ms  bare QPdfWriter %6lld ms  ratio %.2f\n", title,
                static_cast<long long>(pages), static_cast<long long>(engine),
                static_cast<long long>(baseline), baseline > 0 ? double(engine) / double(baseline) : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    TestFixture::prepareProcessEnvironment();
    QGuiApplication app(argc, argv);
    TestFixture fx;
    fx.setUp();
    QTemporaryDir dir;
    measure("phone list, 20,000 employees", "rptPhoneList", phoneRows(20000), dir.path());
    measure("product report, 5,000 products", "rptProducts", productRows(5000), dir.path());
    fx.tearDown();
    return 0;
}
