#pragma once

#include "support/TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Files of the server tests: small files written and read back, and the version row of a database file.
namespace ServerFiles {

inline bool write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A column of the INIFile row of a database file, read through a connection of its own.
inline QString settingOf(const QString& file, const QString& column)
{
    QString v;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "version-check");
        db.setDatabaseName(file);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open())
            v = sqlScalar(db, "SELECT " + column + " FROM INIFile").toString();
        db.close();
    }
    QSqlDatabase::removeDatabase("version-check");
    return v;
}

inline QString versionOf(const QString& file)
{
    return settingOf(file, "Version");
}

// Once the deadline has passed, opens each planted pipe at paths both ways and drains it, again and again,
// until destroyed: a run that would wait for ever on a pipe goes on and fails its test instead of hanging
// it. released() says whether that was needed.
class PipeWatch
{
public:
    explicit PipeWatch(QStringList paths, int deadlineMs = 30000)
    {
        m_thread = std::thread([this, paths, deadlineMs] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
            while (!m_stop && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            while (!m_stop) {
                for (const QString& path : paths) {
                    const int fd =
                        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                    struct stat st
                    {
                    };
                    if (fd < 0)
                        continue;
                    if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
                        m_released = true;
                        char buffer[65536];
                        while (::read(fd, buffer, sizeof buffer) > 0) {
                        }
                    }
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~PipeWatch()
    {
        m_stop = true;
        m_thread.join();
    }
    PipeWatch(const PipeWatch&) = delete;
    PipeWatch& operator=(const PipeWatch&) = delete;
    bool released() const { return m_released; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

} // namespace ServerFiles
