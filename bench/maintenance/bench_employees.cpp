// The employees window on 100,000 employees (or --rows N, such as 1000000) against the raw work that
// returns the same rows, in one run:
//  - opening the window (its view and the first employee shown), against the view's query read to its
//    end plus the first employee read by key;
//  - Find by last name of the first and of the last employee in name order (the search the Find command
//    runs on the window's rows), against one query for the first row at or after the name;
//  - find-next from the first employee, against the query for the next row after it.
// Each figure is the median of several runs after a warm-up, as wall time and as this process's processor
// time (which other work on a busy machine disturbs less), with the load average before and after.
//   bench_employees [--rows N]
#include "common/modUser.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"
#include "framework/RecordFind.h"
#include "maintenance/ReferenceWindows.h"
#include "maintenance/ui/frmEmployees.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <time.h>

namespace {

constexpr int kRuns = 7;

struct Times
{
    double wall = 0; // ms
    double cpu = 0;  // ms
};

double processorMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

Times medianMs(const std::function<void()>& work)
{
    work(); // warm-up
    std::vector<double> wall, cpu;
    for (int i = 0; i < kRuns; ++i) {
        const double c = processorMs();
        QElapsedTimer t;
        t.start();
        work();
        wall.push_back(double(t.nsecsElapsed()) / 1e6);
        cpu.push_back(processorMs() - c);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

QString loadAverage()
{
    QFile f("/proc/loadavg");
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 2) : QString("?");
}

QString lastName(int i)
{
    return QString("Name%1").arg(i, 6, 10, QChar('0'));
}

void fill(QSqlDatabase db, int rows)
{
    db.transaction();
    QSqlQuery q(db);
    constexpr int kBatch = 500;
    for (int i = 0; i < rows; i += kBatch) {
        QStringList values;
        for (int j = i; j < std::min(rows, i + kBatch); ++j)
            values << QString("(%1, '%2', 'First%3', 10, 0)").arg(100 + j).arg(lastName(rows - 1 - j)).arg(j);
        if (!q.exec(
                "INSERT INTO Employees (EmployeeNo, LastName, FirstName, DepartmentNo, Terminated) VALUES " +
                values.join(','))) {
            std::fprintf(stderr, "fill failed: %s\n", qPrintable(q.lastError().text()));
            std::exit(1);
        }
    }
    db.commit();
}

void measure(QSqlDatabase check, int rows);

void report(const char* what, Times program, Times raw)
{
    std::printf("%-28s %9.3f %9.3f %6.2fx   %9.3f %9.3f %6.2fx\n", what, program.wall, raw.wall,
                raw.wall > 0 ? program.wall / raw.wall : 0.0, program.cpu, raw.cpu,
                raw.cpu > 0 ? program.cpu / raw.cpu : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestFixture::prepareProcessEnvironment();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rows = args.contains("--rows") ? args.at(args.indexOf("--rows") + 1).toInt() : 100000;

    TestFixture fx;
    fx.setUp();
    TestDatabase db("mv_bench_");
    QSqlDatabase check = db.create(TestDatabase::SQLite, fx);
    fill(check, rows);
    TestDatabase::openControl(fx);
    db.openShared();
    gintUserType = 2;

    try {
        measure(check, rows);
    } catch (const ProgramEnded&) {
        for (const auto& m : fx.fakes.messages->shown)
            std::fprintf(stderr, "%s\n", qPrintable(m.text));
        return 1;
    }
    check = QSqlDatabase();
    db.close();
    TestDatabase::closeShared();
    fx.tearDown();
    return 0;
}

namespace {
void measure(QSqlDatabase check, int rows)
{
    QWidget pictures; // the main window's toolbar pictures
    for (int i = 0; i < 24; ++i) {
        auto* label = new QLabel(&pictures);
        label->setObjectName(QString("imgPicture_%1").arg(i));
        QPixmap pm(32, 32);
        pm.fill(Qt::gray);
        label->setPixmap(pm);
    }
    std::printf("employees window, %d employees (SQLite), load average %s\n", rows,
                qPrintable(loadAverage()));
    std::printf("%-28s %29s   %29s\n", "", "wall time (ms)", "processor time (ms)");
    std::printf("%-28s %9s %9s %7s   %9s %9s %7s\n", "", "program", "raw", "ratio", "program", "raw",
                "ratio");

    frmEmployees* w = nullptr;
    const Times open = medianMs([&] {
        delete w;
        w = new frmEmployees;
        w->loadWindow(&pictures);
        w->show();
        QCoreApplication::processEvents();
    });
    const Times openRaw = medianMs([&] {
        QSqlQuery q(check);
        q.setForwardOnly(true);
        q.exec("SELECT EmployeeNo FROM Employees ORDER BY LastName, FirstName");
        QVariant first;
        while (q.next())
            if (!first.isValid())
                first = q.value(0);
        QSqlQuery row(check);
        row.prepare("SELECT * FROM Employees WHERE EmployeeNo = ?");
        row.addBindValue(first);
        row.exec();
        row.next();
    });
    report("open and show the first", open, openRaw);

    Recordset& rs = w->records();
    const FindOption byName = ReferenceWindows::employees().findOptions.first();
    for (const auto& [what, name] : {std::pair{"Find, first in name order", lastName(0)},
                                     std::pair{"Find, last in name order", lastName(rows - 1)}}) {
        const FindCriteria c(byName, name);
        const Times find = medianMs([&] {
            rs.moveFirst();
            if (!c.seek(rs, 0) || rs.value("LastName").toString() != name)
                std::exit(2);
        });
        const Times raw = medianMs([&] {
            QSqlQuery q(check);
            q.prepare("SELECT * FROM Employees WHERE LastName >= ? ORDER BY LastName, FirstName LIMIT 1");
            q.addBindValue(name);
            q.exec();
            if (!q.next() || q.value("LastName").toString() != name)
                std::exit(3);
        });
        report(what, find, raw);
    }
    const FindCriteria all(byName, lastName(0));
    const Times next = medianMs([&] {
        rs.moveFirst();
        if (!all.seek(rs, 1) || rs.value("LastName").toString() != lastName(1))
            std::exit(4);
    });
    const Times nextRaw = medianMs([&] {
        QSqlQuery q(check);
        q.prepare("SELECT * FROM Employees WHERE LastName >= ? AND (LastName > ? OR FirstName > ?) "
                  "ORDER BY LastName, FirstName LIMIT 1");
        q.addBindValue(lastName(0));
        q.addBindValue(lastName(0));
        q.addBindValue("First" + QString::number(rows - 1));
        q.exec();
        if (!q.next() || q.value("LastName").toString() != lastName(1))
            std::exit(5);
    });
    report("find-next from the first", next, nextRaw);
    std::printf("load average %s after\n", qPrintable(loadAverage()));

    delete w;
}
} // namespace
