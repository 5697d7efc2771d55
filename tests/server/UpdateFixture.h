#pragma once

#include "common/AppGlobals.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "support/TestFixture.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QRegularExpression>
#include <QProcess>

#include <sodium.h>
#include <zlib.h>

// What the update tests share: the control and main databases the check's status test reads, an
// Ed25519 key pair to sign downloads with, and zip archives made to order.
namespace UpdateFixture {

// The control database and a main database of the program's version, opened as the program opens them.
// beside: the main database sits in the program directory as <exe>DB.mdb (a copy that keeps its database
// beside the executable); otherwise in a folder of its own.
inline void openDatabases(const TestFixture& fx, bool beside = true)
{
    DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"));
    QCOMPARE(OpenControlDatabase(), 0);
    const QString file = beside ? fx.path(DatabaseSetup::kMainDatabaseFile) : fx.path("data/MarvolanDB.mdb");
    QDir().mkpath(QFileInfo(file).absolutePath());
    gstrDBConnect = DatabaseSetup::sqliteConnectString(file);
    DatabaseSetup::createMainDatabase(gstrDBConnect);
    gstrDBLocation = QFileInfo(file).absolutePath() + "/";
    glngProviderIndex = 2;
    QCOMPARE(OpenMainDatabase(), 0);
    gstrVersion = DatabaseSetup::programVersion();
}

struct KeyPair
{
    KeyPair()
    {
        QVERIFY(sodium_init() >= 0);
        publicKey.resize(crypto_sign_PUBLICKEYBYTES);
        secretKey.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
    }
    QByteArray sign(const QByteArray& data) const
    {
        QByteArray sig(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(data.constData()),
                             static_cast<unsigned long long>(data.size()),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return sig;
    }
    QString publicBase64() const { return QString::fromLatin1(publicKey.toBase64()); }
    QByteArray publicKey, secretKey;
};

struct ZipEntry
{
    QString name;
    QByteArray data;
    quint32 unixMode = 0100644; // 0120000 for a link, whose data is its target
    bool deflate = false;
    qint64 declaredSize = -1; // the unpacked size the directory states; -1: the true one
};

inline void put16(QByteArray& b, quint32 v)
{
    b.append(char(v & 0xff)).append(char(v >> 8 & 0xff));
}
inline void put32(QByteArray& b, quint32 v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// A zip archive as a Unix zip tool writes it; names go in as given, unchecked.
inline QByteArray makeZip(const QList<ZipEntry>& entries)
{
    QByteArray zip, directory;
    for (const ZipEntry& e : entries) {
        const QByteArray name = e.name.toUtf8();
        QByteArray packed = e.data;
        if (e.deflate) {
            z_stream z{};
            deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
            packed.resize(qsizetype(deflateBound(&z, uLong(e.data.size()))));
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(e.data.constData()));
            z.avail_in = uInt(e.data.size());
            z.next_out = reinterpret_cast<Bytef*>(packed.data());
            z.avail_out = uInt(packed.size());
            deflate(&z, Z_FINISH);
            packed.resize(qsizetype(z.total_out));
            deflateEnd(&z);
        }
        const quint32 crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.constData()), uInt(e.data.size()));
        const quint32 size = quint32(e.declaredSize >= 0 ? e.declaredSize : e.data.size());
        const quint32 offset = quint32(zip.size());
        put32(zip, 0x04034b50);
        put16(zip, 20);
        put16(zip, 0);
        put16(zip, e.deflate ? 8 : 0);
        put32(zip, 0);
        put32(zip, crc);
        put32(zip, quint32(packed.size()));
        put32(zip, size);
        put16(zip, quint32(name.size()));
        put16(zip, 0);
        zip += name + packed;
        put32(directory, 0x02014b50);
        put16(directory, 3 << 8 | 20);
        put16(directory, 20);
        put16(directory, 0);
        put16(directory, e.deflate ? 8 : 0);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, quint32(packed.size()));
        put32(directory, size);
        put16(directory, quint32(name.size()));
        put32(directory, 0); // extra and comment lengths
        put32(directory, 0); // disk and internal attributes
        put32(directory, e.unixMode << 16);
        put32(directory, offset);
        directory += name;
    }
    const quint32 directoryAt = quint32(zip.size());
    zip += directory;
    put32(zip, 0x06054b50);
    put32(zip, 0);
    put16(zip, quint32(entries.size()));
    put16(zip, quint32(entries.size()));
    put32(zip, quint32(directory.size()));
    put32(zip, directoryAt);
    put16(zip, 0);
    return zip;
}

// What the recording process service was asked to do of one kind ("start", "url"), in order.
inline QStringList callTargets(const Fakes& fakes, const QString& what)
{
    QStringList targets;
    for (const auto& c : fakes.processes->calls)
        if (c.what == what)
            targets << c.target;
    return targets;
}

inline QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

inline void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A run of the updater from the client's program folder (copied there from `updater` when it is not
// there yet): its exit code (-1 when it did not start or end within 30 s, 128 when a signal ended it)
// and the steps it named on its error output.
struct UpdaterRun
{
    int code = -1;
    QStringList steps;

    static UpdaterRun of(const QString& programDir, const QString& updater, const QStringList& args)
    {
        UpdaterRun run;
        if (!QFileInfo::exists(programDir + "UpdApp.exe") && !QFile::copy(updater, programDir + "UpdApp.exe"))
            return run;
        QProcess process;
        process.start(programDir + "UpdApp.exe", QStringList{"--wait-ms", "5000"} + args);
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 128;
        static const QRegularExpression line(QStringLiteral("^step \\d+: (.*)$"));
        for (const QString& l : QString::fromUtf8(process.readAllStandardError()).split('\n'))
            if (const QRegularExpressionMatch m = line.match(l); m.hasMatch())
                run.steps << m.captured(1);
        return run;
    }
};

// The 1-based number of the step named so, 0 when there is none.
inline int stepNumber(const QStringList& steps, const QString& name)
{
    return int(steps.indexOf(name)) + 1;
}

} // namespace UpdateFixture
