/*
 * Gives each test process one temporary home tree and each test a fresh program directory.
 * prepareProcessEnvironment() must run before the application object: it points HOME and the XDG
 * folders into that tree. setUp() then empties the config folder, makes a new program directory,
 * resets shutdown steps and modules, and installs the fake services. tearDown() resets them again
 * and deletes the directory.
 */
#include "support/TestFixture.h"

#include "common/AppGlobals.h"
#include "common/ModuleRegistry.h"
#include "common/PasswordHash.h"
#include "common/Services.h"

#include <QDir>
#include <QFile>

namespace {
QTemporaryDir* processHome()
{
    // Made on the first call and kept for the whole process; QTemporaryDir deletes the tree when
    // it is destroyed at exit.
    static QTemporaryDir dir(QDir::tempPath() + "/marvolan-test-XXXXXX");
    return &dir;
}

void emptyDir(const QString& path)
{
    QDir d(path);
    d.removeRecursively();
    // Removing and then recreating leaves the folder present but empty.
    QDir().mkpath(path);
}
} // namespace

void TestFixture::prepareProcessEnvironment()
{
    // Tests hash with the lowest limits; only test code can ask for that.
    PasswordHash::setFastHashing(true);
    const QString home = processHome()->path();
    const QStringList sub = {"config", "data", "cache", "runtime"};
    for (const auto& s : sub)
        QDir().mkpath(home + "/" + s);
    // Qt expects XDG_RUNTIME_DIR to be accessible to its owner only.
    QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/cache").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home + "/runtime").toUtf8());
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

QString TestFixture::homeDir() { return processHome()->path(); }

void TestFixture::setUp()
{
    // Only config is emptied, so data and cache keep what earlier tests of the same process wrote
    // there.
    emptyDir(homeDir() + "/config");
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/marvolan-prog-XXXXXX");
    Shutdown::clearSteps();
    ModuleRegistry::resetAll();
    fakes = installFakeServices();
    gstrAppPath = programDir();
    gstrEXEName = "Marvolan";
    gstrAppTitle = "Marvolan";
}

void TestFixture::tearDown()
{
    Shutdown::clearSteps();
    ModuleRegistry::resetAll();
    m_dir.reset();
}

std::optional<TestFixture::MariaDB> TestFixture::mariadb()
{
    const QByteArray port = qgetenv("MARVOLAN_TEST_MYSQL_PORT");
    // An unset or empty port means no server. A port that is not a number becomes 0.
    if (port.isEmpty())
        return std::nullopt;
    MariaDB m;
    m.host = qEnvironmentVariable("MARVOLAN_TEST_MYSQL_HOST", "127.0.0.1");
    m.port = port.toInt();
    m.user = qEnvironmentVariable("MARVOLAN_TEST_MYSQL_USER", "marvolan_test");
    m.password = qEnvironmentVariable("MARVOLAN_TEST_MYSQL_PASSWORD");
    return m;
}
