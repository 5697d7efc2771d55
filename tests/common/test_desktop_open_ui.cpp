// Links and documents opened with the desktop's opener (xdg-open): its answer is what the user is told.

#include "common/AppGlobals.h"
#include "common/Services.h"
#include "support/FakeServices.h"
#include "support/TestFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QtTest>

class TestDesktopOpenUi : public QObject
{
    Q_OBJECT
    TestFixture fx;
    QByteArray savedPath;

    // An opener in place of xdg-open that notes its argument, waits, and ends with the given code.
    void fakeOpener(double seconds, int exitCode)
    {
        QFile script(fx.path("bin/xdg-open"));
        QVERIFY(QDir().mkpath(fx.path("bin")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QString("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nsleep %2\nexit %3\n")
                         .arg(fx.path("asked.txt"))
                         .arg(seconds)
                         .arg(exitCode)
                         .toUtf8());
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("PATH", fx.path("bin").toUtf8() + ":" + savedPath);
    }
    QString asked() const
    {
        QFile f(fx.path("asked.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    void init()
    {
        fx.setUp();
        savedPath = qgetenv("PATH");
        gstrAppTitle = "Marvolan";
    }
    void cleanup()
    {
        qputenv("PATH", savedPath);
        fx.tearDown();
    }

    // The opener's own answer decides: 0 opened it; 3 (no program for it) and 4 (it failed) did not.
    void theOpenersAnswerIsTheResult_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("opened");
        QTest::newRow("opened") << 0 << true;
        QTest::newRow("no browser") << 3 << false;
        QTest::newRow("failed") << 4 << false;
    }
    void theOpenersAnswerIsTheResult()
    {
        QFETCH(int, exitCode);
        QFETCH(bool, opened);
        fakeOpener(0, exitCode);
        const auto processes = makeSystemProcessService();
        const auto& shown = fx.fakes.messages->shown;
        const QString doc = fx.path("Manual.pdf");
        for (const QString& target : {QString("https://example.com/help?a=1&b=2"), doc}) {
            const qsizetype before = shown.size();
            const bool result = target == doc ? processes->openDocument(doc) : processes->openUrl(target);
            QTRY_COMPARE(asked(), target);
            if (opened) {
                QVERIFY(result);
            } else if (result) {
                // On a loaded machine the answer may come after the call returned: a box tells it then.
                QTRY_COMPARE_WITH_TIMEOUT(shown.size(), before + 1, 10000);
                QVERIFY2(shown.last().text.contains("could not be opened"), qPrintable(shown.last().text));
            }
        }
        if (opened) {
            QTest::qWait(200);
            QVERIFY(shown.isEmpty());
        }
    }

    // An opener slow to answer does not hold the window: it repaints meanwhile, and a failure that comes
    // after the call returned is still told.
    void aLateAnswerIsToldWithoutFreezingTheWindow()
    {
        fakeOpener(2.5, 3);
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&ticks] { ++ticks; });
        tick.start(50);
        const auto processes = makeSystemProcessService();
        QElapsedTimer t;
        t.start();
        QVERIFY(processes->openUrl("https://example.com/"));
        QVERIFY2(t.elapsed() < 2400, qPrintable(QString::number(t.elapsed())));
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QTRY_COMPARE_WITH_TIMEOUT(fx.fakes.messages->shown.size(), 1, 10000);
        QVERIFY2(
            fx.fakes.messages->shown[0].text.contains("The link 'https://example.com/' could not be opened"),
            qPrintable(fx.fakes.messages->shown[0].text));
        QCOMPARE(fx.fakes.messages->shown[0].title, QString("Marvolan"));
    }
};

MARVOLAN_TEST_GUI_MAIN(TestDesktopOpenUi)
#include "test_desktop_open_ui.moc"
