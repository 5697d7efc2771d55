#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

// One running copy per user and program directory: a lock file and a local server in the user's runtime
// folder. The first copy holds both; a later copy finds the lock taken, asks the first to come to the
// front and ends. A lock left by a copy that crashed is stale and taken over.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString& programDir, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process now holds the lock (and listens for later copies).
    bool claim();
    bool isClaimed() const;
    enum class Activation {
        NoCopy,   // nobody listens: no copy runs
        Answered, // the running copy came to the front
        NoAnswer  // something holds the folder but does not answer (the updater at work, a copy hung)
    };
    // Asks the copy holding the lock to come to the front.
    Activation activateRunningCopy(int timeoutMs = 2000);

    QString key() const { return m_key; }
    QString lockPath() const;
    QString serverPath() const;

signals:
    // A later copy asked this one to come to the front.
    void activationRequested();

private:
    void onNewConnection();
    QString m_key;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
