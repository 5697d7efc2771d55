#include "platform/SingleInstance.h"
#include "support/TestFixture.h"

#include <QFile>
#include <QProcess>
#include <QThread>

#ifndef INSTANCE_DRIVER
#define INSTANCE_DRIVER ""
#endif

namespace {
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool waitFor(const std::function<bool()>& done, int ms = 10000)
{
    for (int waited = 0; waited < ms; waited += 50) {
        if (done())
            return true;
        QThread::msleep(50);
    }
    return done();
}
} // namespace

// Real copies of a small program that starts as the program does (globals and single-instance check,
// then its session log).
class TestSingleInstance : public QObject
{
    Q_OBJECT
    TestFixture fx;
    QString m_dir;
    QString m_program;

    void startCopy(QProcess& p)
    {
        p.setProgram(m_program);
        p.start();
        QVERIFY(p.waitForStarted());
    }

private slots:
    void init()
    {
        fx.setUp();
        // A program directory with a blank, a quote and capitals.
        m_dir = fx.path("Support Desk's Copy/");
        QVERIFY(QDir().mkpath(m_dir));
        m_program = m_dir + "Marvolan";
        QVERIFY(QFile::copy(QString::fromUtf8(INSTANCE_DRIVER), m_program));
    }
    void cleanup() { fx.tearDown(); }

    void secondCopyFrontsTheFirstAndEnds()
    {
        QProcess first;
        startCopy(first);
        const QString log = m_dir + "Marvolan.log";
        QVERIFY(waitFor([&] { return readBytes(log).contains("running in"); }));
        const QByteArray before = readBytes(log);
        const QDateTime stamp = QFileInfo(log).lastModified();

        QProcess second;
        startCopy(second);
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitCode(), 5);
        QVERIFY(waitFor([&] { return QFile::exists(m_dir + "activated.txt"); }));
        QCOMPARE(readBytes(log), before);
        QCOMPARE(QFileInfo(log).lastModified(), stamp);
        QVERIFY(readBytes(log).contains("running in " + m_dir.toUtf8()));
        QCOMPARE(first.state(), QProcess::Running);

        // A copy that crashed leaves its lock behind; the next copy starts all the same.
        first.kill();
        QVERIFY(first.waitForFinished(5000));
        QFile::remove(log);
        QProcess third;
        startCopy(third);
        QVERIFY(waitFor([&] { return readBytes(log).contains("running in"); }));
        QCOMPARE(third.state(), QProcess::Running);
        third.kill();
        third.waitForFinished(5000);
    }

    // Something holds the folder's lock but never answers (the updater replacing files): the copy says so
    // before it ends, instead of ending without a word.
    void silentHolderIsNamedBeforeTheCopyEnds()
    {
        SingleInstance holder(m_dir);
        QVERIFY(holder.claim());
        QProcess copy;
        startCopy(copy);
        // This thread runs no events while it waits: the holder never answers.
        QVERIFY(copy.waitForFinished(20000));
        QCOMPARE(copy.exitCode(), 5);
        const QByteArray told = copy.readAllStandardError();
        QVERIFY2(told.contains("is held by another process that does not answer") &&
                     told.contains("UpdApp.exe"),
                 told.constData());
        QVERIFY(!QFile::exists(m_dir + "Marvolan.log"));
    }
};

MARVOLAN_TEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
