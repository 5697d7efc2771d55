#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <unistd.h>

namespace {
const QByteArray kActivate = "activate\n";

QString runtimeDir()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}
} // namespace

SingleInstance::SingleInstance(const QString& programDir, QObject* parent) : QObject(parent)
{
    // Per user and program directory: each user's copy in its own folder is a program of its own.
    const QByteArray seed =
        QByteArray::number(static_cast<qulonglong>(::getuid())) + '\n' + QDir::cleanPath(programDir).toUtf8();
    m_key = "marvolan-" +
            QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha256).toHex().left(24));
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

QString SingleInstance::lockPath() const
{
    return runtimeDir() + "/" + m_key + ".lock";
}
QString SingleInstance::serverPath() const
{
    return runtimeDir() + "/" + m_key + ".sock";
}

bool SingleInstance::claim()
{
    if (m_lock && m_lock->isLocked())
        return true;
    QDir().mkpath(runtimeDir());
    m_lock = std::make_unique<QLockFile>(lockPath());
    // Only a dead owner makes a lock stale, never its age: a copy may run for weeks.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
    }
    // We hold the lock, so a socket file left behind belongs to a dead copy.
    QLocalServer::removeServer(serverPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    m_server->listen(serverPath());
    return true;
}

bool SingleInstance::isClaimed() const
{
    return m_lock && m_lock->isLocked();
}

SingleInstance::Activation SingleInstance::activateRunningCopy(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverPath());
    if (!socket.waitForConnected(timeoutMs))
        return Activation::NoCopy;
    socket.write(kActivate);
    if (!socket.waitForBytesWritten(timeoutMs))
        return Activation::NoAnswer;
    // The first copy answers once it has handled the request; the updater holds the lock but never answers.
    const bool answered = socket.waitForReadyRead(timeoutMs) && socket.readAll().startsWith("ok");
    socket.disconnectFromServer();
    return answered ? Activation::Answered : Activation::NoAnswer;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* s = m_server->nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QLocalSocket::readyRead, this, [this, s] {
            const QByteArray line = s->readAll();
            if (line.startsWith(kActivate.trimmed())) {
                emit activationRequested();
                s->write("ok\n");
                s->flush();
            }
        });
    }
}
