#pragma once

#include <QProcess>
#include <QtTest>
#include <memory>
#include <vector>

// Running copies for the server tests: each a roster_holder process holding its entry on a database file.
class RosterHolders
{
public:
    ~RosterHolders() { killAll(); }

    // Starts a copy as machine/user on the database; true once it holds its entry.
    bool start(const QString& database, const QString& machine, const QString& user)
    {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(MARVOLAN_ROSTER_HOLDER), {database, machine, user});
        if (!p->waitForStarted(5000))
            return false;
        while (!p->canReadLine())
            if (!p->waitForReadyRead(5000))
                return false;
        if (p->readLine().trimmed() != "ready")
            return false;
        m_copies.push_back(std::move(p));
        return true;
    }
    // Ends copy i at once, as a crash would.
    void kill(size_t i)
    {
        m_copies[i]->kill();
        m_copies[i]->waitForFinished(5000);
    }
    void killAll()
    {
        for (size_t i = 0; i < m_copies.size(); ++i)
            if (m_copies[i]->state() != QProcess::NotRunning)
                kill(i);
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_copies;
};
