#pragma once

// Copies of a bench started as processes of its own program, lined up so that they begin together:
// starting many programs and connecting them is not part of what they measure.

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace CopyLineup {

// In a copy: says it is ready and waits for the go. False when the bench went away instead.
inline bool awaitGo()
{
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    char line[16];
    return std::fgets(line, sizeof line, stdin) != nullptr;
}

// Starts copies 1..copies of this program with the arguments of each and the environment (which carries
// what must not stand on a command line), and returns once every one has said it is ready.
inline std::vector<std::unique_ptr<QProcess>>
startReady(int copies, const QProcessEnvironment& env, const std::function<QStringList(int)>& argumentsOf,
           QProcess::ProcessChannelMode channels = QProcess::SeparateChannels)
{
    std::vector<std::unique_ptr<QProcess>> procs;
    for (int c = 1; c <= copies; ++c) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(channels);
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(), argumentsOf(c));
        procs.push_back(std::move(p));
    }
    for (auto& p : procs) {
        p->waitForStarted(-1);
        while (!p->canReadLine() && p->state() == QProcess::Running)
            p->waitForReadyRead(100);
        p->readLine();
    }
    return procs;
}

// Gives every copy the go.
inline void go(const std::vector<std::unique_ptr<QProcess>>& procs)
{
    for (const auto& p : procs) {
        p->write("go\n");
        p->waitForBytesWritten(-1);
    }
}

// Microseconds on the wall clock, which every copy reads alike.
inline long long nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace CopyLineup
