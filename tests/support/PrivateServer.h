#pragma once

// A MariaDB server of a test's own for the tests that stop, restart or suspend it. Header only.

#include "data/DatabaseSetup.h"
#include "data/DbConnection.h"
#include "support/TestFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/types.h>
#include <thread>

// A MariaDB server of the test's own (never the one the other tests share), stopped and started again on
// the same port and data folder, as an administrator's restart would.
class PrivateServer
{
public:
    // Starts the server with the test script and points the test variables at it. A loaded machine can fail
    // a start (the data folder's install or the server itself): it is tried again a few times, and why it
    // failed is kept for the test's report.
    bool start()
    {
        if (!m_root.isValid()) {
            m_failure = "no temporary folder for its data: " + m_root.errorString();
            return false;
        }
        m_dir = m_root.path() + "/server";
        bool started = false;
        for (int attempt = 1; attempt <= kStartAttempts && !started; ++attempt) {
            if (attempt > 1) {
                std::fprintf(stderr, "the test's own MariaDB server did not start (attempt %d of %d): %s\n",
                             attempt - 1, kStartAttempts, qPrintable(m_failure));
                script("stop");
                QThread::sleep(unsigned(2 * attempt));
            }
            started = script("start");
        }
        if (!started)
            return false;
        QFile env(m_dir + "/env");
        if (!env.open(QIODevice::ReadOnly))
            return false;
        const QString prefix = "export ";
        for (const QString& line : QString::fromUtf8(env.readAll()).split('\n', Qt::SkipEmptyParts)) {
            const qsizetype eq = line.indexOf('=');
            if (line.startsWith(prefix) && eq > 0)
                qputenv(qPrintable(line.mid(prefix.size(), eq - prefix.size())), line.mid(eq + 1).toUtf8());
        }
        m_running = true;
        if (!TestFixture::mariadb()) {
            m_failure = "the test script wrote no server variables";
            return false;
        }
        return true;
    }

    // Why the last start failed, as the test script and the server said it.
    QString failure() const { return m_failure; }

    // Ends the server by its pid and waits until it is gone; its data stays.
    void stop()
    {
        resume();
        const pid_t pid = serverPid();
        QVERIFY2(pid > 0, "the test server wrote no pid file");
        QVERIFY(::kill(pid, SIGTERM) == 0);
        QElapsedTimer t;
        t.start();
        while (!gone(pid)) {
            QVERIFY2(t.elapsed() < 30000, "the test server did not stop within 30 s");
            QThread::msleep(50);
        }
        m_running = false;
        QVERIFY(!answers());
    }

    // Starts it again on the same port and data folder, and waits until the port answers.
    void startAgain()
    {
        QVERIFY2(script("restart"), qPrintable("NOT A FAULT OF THE PROGRAM: " + m_failure));
        QElapsedTimer t;
        t.start();
        while (!answers()) {
            QVERIFY2(t.elapsed() < 30000, "the test server's port did not answer within 30 s");
            QThread::msleep(50);
        }
        m_running = true;
    }

    void restart()
    {
        stop();
        startAgain();
    }

    void ensureRunning()
    {
        resume();
        if (!m_running)
            startAgain();
    }

    // Suspends the server (SIGSTOP), as a frozen machine or a network path dropped without a reset: its
    // port still takes connections, but nothing answers them.
    void suspend()
    {
        const pid_t pid = serverPid();
        QVERIFY2(pid > 0, "the test server wrote no pid file");
        QVERIFY(::kill(pid, SIGSTOP) == 0);
        m_suspended = true;
        // The signal is sent at once but each thread stops on its way: one that runs meanwhile would still
        // answer a statement sent right now.
        QElapsedTimer t;
        t.start();
        while (!stopped(pid)) {
            QVERIFY2(t.elapsed() < 5000, "the test server did not stop within 5 s");
            QThread::msleep(1);
        }
    }
    void resume()
    {
        if (m_suspended && serverPid() > 0)
            ::kill(serverPid(), SIGCONT);
        m_suspended = false;
    }

    // Stops the server and deletes its data.
    void remove()
    {
        resume();
        if (!m_dir.isEmpty())
            script("stop");
    }

    // A statement as the server's administrator, on a session of its own.
    static void administer(const QString& sql)
    {
        const TestFixture::MariaDB s = *TestFixture::mariadb();
        DbConnection::open(DatabaseSetup::mysqlConnectString(s.host, s.port, "", s.user, s.password))
            ->execute(sql);
    }

private:
    pid_t serverPid() const
    {
        QFile f(m_dir + "/pid");
        return f.open(QIODevice::ReadOnly) ? pid_t(f.readAll().trimmed().toInt()) : pid_t(0);
    }

    bool script(const QString& command)
    {
        QProcess p;
        p.start(qEnvironmentVariable("MARVOLAN_SOURCE_DIR") + "/scripts/mariadb-test.sh", {command, m_dir});
        const bool finished = p.waitForFinished(300000);
        if (!finished) {
            p.kill();
            p.waitForFinished();
        }
        const QString said = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        const bool ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok)
            m_failure = QString("mariadb-test.sh %1 %2%3")
                            .arg(command,
                                 !finished ? "did not finish within 300 s"
                                 : p.exitStatus() != QProcess::NormalExit
                                     ? "crashed"
                                     : QString("failed (exit code %1)").arg(p.exitCode()),
                                 said.isEmpty() ? QString() : ":\n" + said);
        return ok;
    }

    static bool gone(pid_t pid)
    {
        if (::kill(pid, 0) != 0)
            return errno == ESRCH;
        // Ended but not yet reaped by whoever adopted it.
        QFile stat(QString("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray s = stat.readAll();
        const qsizetype close = s.lastIndexOf(')');
        return close > 0 && s.mid(close + 2, 1) == "Z";
    }

    // Every thread of the process stopped (state T).
    static bool stopped(pid_t pid)
    {
        const QDir tasks(QString("/proc/%1/task").arg(pid));
        const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& id : ids) {
            QFile stat(tasks.filePath(id + "/stat"));
            if (!stat.open(QIODevice::ReadOnly))
                continue; // a thread that ended meanwhile
            const QByteArray s = stat.readAll();
            const qsizetype close = s.lastIndexOf(')');
            if (close > 0 && s.mid(close + 2, 1) != "T")
                return false;
        }
        return !ids.isEmpty();
    }

    static bool answers()
    {
        const auto s = TestFixture::mariadb();
        QTcpSocket socket;
        socket.connectToHost(s->host, quint16(s->port));
        return socket.waitForConnected(1000);
    }

    static constexpr int kStartAttempts = 3;

    QTemporaryDir m_root;
    QString m_dir;
    QString m_failure;
    bool m_running = false;
    bool m_suspended = false;
};

// Runs the test object on a server of its own, started here: skipped where the test script started none or
// the server programs are not installed.
template <class Test> int runOnPrivateServer(PrivateServer& server, int argc, char** argv)
{
    if (!TestFixture::mariadb() || QStandardPaths::findExecutable("mariadbd").isEmpty() ||
        QStandardPaths::findExecutable("mariadb-install-db").isEmpty()) {
        std::puts("SKIP: no MariaDB server programs or no test server (MARVOLAN_TEST_MYSQL_PORT unset)");
        return 77;
    }
    if (!server.start()) {
        // A fault of the machine the tests run on, not of the program: said so, plainly, in the run's log.
        std::fprintf(stderr,
                     "FAIL: NOT A FAULT OF THE PROGRAM: the test's own MariaDB server could not start, so "
                     "none of this test's cases ran.\n%s\n",
                     qPrintable(server.failure()));
        server.remove();
        return 1;
    }
    int result = 0;
    {
        Test tc;
        result = QTest::qExec(&tc, argc, argv);
    }
    server.remove();
    return result;
}

// Resumes a suspended server by itself after a while, so that a wait without a time-out fails the test
// instead of hanging it.
class ResumeWatchdog
{
public:
    ResumeWatchdog(PrivateServer& server, int afterMs)
        : m_thread([this, &server, afterMs] {
              for (int waited = 0; waited < afterMs && !m_done; waited += 100)
                  QThread::msleep(100);
              if (!m_done)
                  server.resume();
          })
    {
    }
    ~ResumeWatchdog()
    {
        m_done = true;
        m_thread.join();
    }
    ResumeWatchdog(const ResumeWatchdog&) = delete;
    ResumeWatchdog& operator=(const ResumeWatchdog&) = delete;

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};
