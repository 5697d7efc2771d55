#pragma once

#include "support/FakeServices.h"

#include <QString>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <optional>

// The common fixture: each test gets a temporary program directory, gstrEXEName "Marvolan", the fake
// services and every module reset. Home, config, data and runtime folders are a temporary tree per test
// process (set before the application object exists), emptied between tests.
class TestFixture
{
public:
    void setUp();
    void tearDown();

    QString programDir() const { return m_dir->path() + "/"; }
    QString path(const QString& name) const { return programDir() + name; }

    Fakes fakes;

    // Called by MARVOLAN_TEST_MAIN before the application object is made.
    static void prepareProcessEnvironment();
    static QString homeDir();

    // The MariaDB server the test script started, if any.
    struct MariaDB
    {
        QString host;
        int port = 0;
        QString user;
        QString password;
    };
    static std::optional<MariaDB> mariadb();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Skips the current test (data row) when the test script started no MariaDB server.
#define MARVOLAN_REQUIRE_MARIADB()                                                                           \
    do {                                                                                                     \
        if (!TestFixture::mariadb())                                                                         \
            QSKIP("no MariaDB server (MARVOLAN_TEST_MYSQL_PORT unset)");                                     \
    } while (0)

#define MARVOLAN_TEST_MAIN(TestClass)                                                                        \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        TestFixture::prepareProcessEnvironment();                                                            \
        QCoreApplication app(argc, argv);                                                                    \
        TestClass tc;                                                                                        \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }

// For tests that show windows: needs <QApplication> included by the test file.
#define MARVOLAN_TEST_GUI_MAIN(TestClass)                                                                    \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        TestFixture::prepareProcessEnvironment();                                                            \
        QApplication app(argc, argv);                                                                        \
        TestClass tc;                                                                                        \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
