#include "data/ConnectionRoster.h"
#include "data/modDatabase.h"
#include "support/TestFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr gid_t Team = 54321;
constexpr uid_t Colleague = 54322;
constexpr uid_t Member = 54323;

// What a copy made of the roster, run in a child process under a time bound: a copy that hangs in the
// roster fails the test instead of stopping it.
struct Outcome
{
    bool finished = false; // false: still hanging when the time was up
    bool joined = false;
    QString why;      // the join's reason when refused
    int readCode = 0; // readEntries' error
};

Outcome inChild(const QString& database, uid_t uid = 0)
{
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        if (uid != 0) {
            const gid_t groups[] = {Team};
            if (::setgroups(1, groups) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
                ::_exit(3);
            ::umask(022);
        }
        QString why;
        auto roster = ConnectionRoster::join(database, "desk", "victim", nullptr, &why);
        int code = 0;
        ConnectionRoster::readEntries(database, &code);
        ConnectionRoster::heldExclusively(database);
        const QByteArray said =
            QByteArray(roster ? "1" : "0") + '|' + QByteArray::number(code) + '|' + why.toUtf8();
        (void)!::write(out[1], said.constData(), size_t(said.size()));
        ::_exit(0);
    }
    ::close(out[1]);
    Outcome o;
    QByteArray heard;
    pollfd p{out[0], POLLIN, 0};
    for (;;) {
        if (::poll(&p, 1, 20000) <= 0)
            break; // hung
        char buf[512];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) {
            o.finished = true;
            break;
        }
        heard.append(buf, n);
    }
    ::close(out[0]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const QList<QByteArray> parts = heard.split('|');
    if (parts.size() < 3) {
        o.finished = false;
        return o;
    }
    o.joined = parts[0] == "1";
    o.readCode = parts[1].toInt();
    o.why = QString::fromUtf8(heard.mid(parts[0].size() + parts[1].size() + 2));
    return o;
}

QByteArray contentOf(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// How copies of the previous version read an entry: each name up to its NUL, at most its field's width.
struct OlderReading
{
    QString machine, user;
};
OlderReading readAsOlderCopy(const QByteArray& entry)
{
    const auto field = [&](int at) {
        const char* data = entry.constData() + at;
        return QString::fromUtf8(data, int(::strnlen(data, 32)));
    };
    return {field(0), field(32)};
}

// An entry as copies of the previous version write it: both names cut to 32 bytes, NUL padded.
QByteArray writtenByOlderCopy(const QByteArray& machine, const QByteArray& user)
{
    const auto field = [](QByteArray b) {
        b.truncate(32);
        return b + QByteArray(32 - b.size(), '\0');
    };
    return field(machine) + field(user);
}

QByteArray identity(char fill)
{
    return QByteArray(ConnectionRoster::MachineIdSize, fill);
}

} // namespace

class TestRoster : public QObject
{
    Q_OBJECT
    TestFixture fx;
    QString db() const { return fx.path("MarvolanDB.mdb"); }

private slots:
    void init()
    {
        fx.setUp();
        QFile f(db());
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    void cleanup() { fx.tearDown(); }

    void rosterFileSitsBesideTheDatabase_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("roster");
        QTest::newRow("extension") << "/srv/share/MarvolanDB.mdb"
                                   << "/srv/share/MarvolanDB.ldb";
        QTest::newRow("no extension") << "/srv/share/maindb"
                                      << "/srv/share/maindb.ldb";
        QTest::newRow("dotted folder") << "/srv/v1.2/db.sqlite"
                                       << "/srv/v1.2/db.ldb";
    }
    void rosterFileSitsBesideTheDatabase()
    {
        QFETCH(QString, database);
        QFETCH(QString, roster);
        QCOMPARE(ConnectionRoster::rosterFile(database), roster);
    }

    void twoCopiesAreListedUntilTheyClose()
    {
        auto first = ConnectionRoster::join(db(), "desk-one", "alice");
        auto second = ConnectionRoster::join(db(), "desk-two", "bob");
        QVERIFY(first && second);
        QCOMPARE(first->entryIndex(), 0);
        QCOMPARE(second->entryIndex(), 1);
        QFile roster(ConnectionRoster::rosterFile(db()));
        QCOMPARE(roster.size(), 2 * ConnectionRoster::EntrySize);

        auto entries = ConnectionRoster::readEntries(db());
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].machine, QString("desk-one"));
        QCOMPARE(entries[0].user, QString("alice"));
        QCOMPARE(entries[1].machine, QString("desk-two"));
        QCOMPARE(entries[1].user, QString("bob"));

        // A closed copy's entry stays in the file but is no longer listed, and the next copy reuses it.
        first->release();
        entries = ConnectionRoster::readEntries(db());
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].user, QString("bob"));
        auto third = ConnectionRoster::join(db(), "desk-three", "carol");
        QVERIFY(third);
        QCOMPARE(third->entryIndex(), 0);
        entries = ConnectionRoster::readEntries(db());
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].user, QString("carol"));
    }

    void longNamesAreCutToTheirField()
    {
        const QString longName(50, 'm');
        auto copy = ConnectionRoster::join(db(), longName, "user");
        QVERIFY(copy);
        const auto entries = ConnectionRoster::readEntries(db());
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].machine, QString(ConnectionRoster::NameSize, 'm'));
        QCOMPARE(entries[0].user, QString("user"));
    }

    void exclusiveHoldNeedsAnEmptyRoster()
    {
        auto copy = ConnectionRoster::join(db(), "desk", "alice");
        QVERIFY(copy);
        QVERIFY(!ConnectionRoster::takeExclusive(db()));
        QVERIFY(!ConnectionRoster::heldExclusively(db()));
        copy.reset();

        auto upgrade = ConnectionRoster::takeExclusive(db());
        QVERIFY(upgrade);
        QVERIFY(ConnectionRoster::heldExclusively(db()));
        ConnectionRoster::Result result = ConnectionRoster::Result::Taken;
        QVERIFY(!ConnectionRoster::join(db(), "desk", "bob", &result));
        QCOMPARE(int(result), int(ConnectionRoster::Result::HeldExclusively));

        upgrade.reset();
        QVERIFY(!ConnectionRoster::heldExclusively(db()));
        QVERIFY(ConnectionRoster::join(db(), "desk", "bob", &result));
        QCOMPARE(int(result), int(ConnectionRoster::Result::Taken));
    }

    void missingRosterListsNobody()
    {
        QVERIFY(ConnectionRoster::readEntries(fx.path("other.mdb")).isEmpty());
        QVERIFY(!ConnectionRoster::heldExclusively(fx.path("other.mdb")));
    }

    void unwritableFolderIsReported()
    {
        ConnectionRoster::Result result = ConnectionRoster::Result::Taken;
        QString why;
        QVERIFY(!ConnectionRoster::join(fx.path("missing-folder/db.mdb"), "desk", "alice", &result, &why));
        QCOMPARE(int(result), int(ConnectionRoster::Result::Failed));
        QVERIFY(!why.isEmpty());
    }

    // Anything another account of the team plants in the roster's place: nothing is written through it,
    // nothing is made where it points, no copy hangs on it, and the join is refused naming the roster.
    void plantedRosterIsRefusedByName_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QString>("named");
        QTest::newRow("link to a private file of the user") << "link"
                                                            << "a link";
        QTest::newRow("link to nothing yet") << "dangling"
                                             << "a link";
        QTest::newRow("pipe") << "fifo"
                              << "a pipe";
        QTest::newRow("second name of a private file") << "hard"
                                                       << "other names";
        QTest::newRow("folder") << "folder"
                                << "a folder";
        QTest::newRow("another account's file the team cannot write") << "other"
                                                                      << "Permission denied";
    }
    void plantedRosterIsRefusedByName()
    {
        QFETCH(QString, planted);
        QFETCH(QString, named);
        if (planted == "other" && ::geteuid() != 0)
            QSKIP("needs root to act as two other accounts");
        const QString roster = ConnectionRoster::rosterFile(db());
        const QString privateDir = fx.path("private");
        QVERIFY(QDir().mkpath(privateDir));
        const QString precious = privateDir + "/precious.txt";
        const QByteArray content(100, 'p');
        {
            QFile f(precious);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QVERIFY(QFile::setPermissions(precious, QFile::ReadOwner | QFile::WriteOwner));
        const QByteArray name = QFile::encodeName(roster);
        const QString target = privateDir + "/made-by-the-copy";
        uid_t runAs = 0;
        if (planted == "link")
            QCOMPARE(::symlink(QFile::encodeName(precious).constData(), name.constData()), 0);
        else if (planted == "dangling")
            QCOMPARE(::symlink(QFile::encodeName(target).constData(), name.constData()), 0);
        else if (planted == "fifo")
            QCOMPARE(::mkfifo(name.constData(), 0666), 0);
        else if (planted == "hard")
            QCOMPARE(::link(QFile::encodeName(precious).constData(), name.constData()), 0);
        else if (planted == "folder")
            QVERIFY(QDir().mkdir(roster));
        if (planted == "other") {
            // Made by a colleague under a private umask; a member of the team then starts a copy.
            QFile f(roster);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            QCOMPARE(::chown(name.constData(), Colleague, Colleague), 0);
            QCOMPARE(::chmod(name.constData(), 0644), 0);
            QCOMPARE(::chmod(QFile::encodeName(fx.programDir()).constData(), 0777), 0);
            runAs = Member;
        }

        const Outcome o = inChild(db(), runAs);
        QVERIFY2(o.finished, "the copy hung on the roster");
        QVERIFY(!o.joined);
        QVERIFY2(o.why.contains(roster), qPrintable(o.why));
        QVERIFY2(o.why.contains(named), qPrintable(o.why));
        QCOMPARE(contentOf(precious), content);
        QVERIFY(!QFileInfo::exists(target));
        if (planted != "other")
            QVERIFY(o.readCode != 0); // the connected-users list says it cannot read it
    }

    // The roster the first copy makes lets every account of the team join, whatever the first copy's
    // umask: it takes the group and group write of a database the team writes, or of a set-group-id
    // folder of the team.
    void everyAccountOfTheTeamJoins_data()
    {
        QTest::addColumn<bool>("teamFolder");
        QTest::newRow("database of the team") << false;
        QTest::newRow("set-group-id folder of the team") << true;
    }
    void everyAccountOfTheTeamJoins()
    {
        QFETCH(bool, teamFolder);
        if (::geteuid() != 0)
            QSKIP("needs root to act as two other accounts");
        const QByteArray file = QFile::encodeName(db());
        const QByteArray folder = QFile::encodeName(fx.programDir());
        if (teamFolder) {
            QCOMPARE(::chown(folder.constData(), 0, Team), 0);
            QCOMPARE(::chmod(folder.constData(), 02777), 0);
            QCOMPARE(::chmod(file.constData(), 0644), 0);
        } else {
            QCOMPARE(::chown(file.constData(), 0, Team), 0);
            QCOMPARE(::chmod(file.constData(), 0664), 0);
            QCOMPARE(::chmod(folder.constData(), 0777), 0);
        }
        const mode_t mask = ::umask(022);
        const auto restore = qScopeGuard([mask] { ::umask(mask); });

        auto first = ConnectionRoster::join(db(), "desk-one", "root");
        QVERIFY(first);
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(ConnectionRoster::rosterFile(db())).constData(), &st), 0);
        QCOMPARE(st.st_gid, Team);
        QCOMPARE(st.st_mode & 0060, mode_t(0060));

        const Outcome o = inChild(db(), Member);
        QVERIFY(o.finished);
        QVERIFY2(o.joined, qPrintable(o.why));
    }

    // The identity a copy writes rides in the room after a name's NUL: a copy of the previous version reads
    // the same names from the entry as this version does, and this version finds the identity again.
    // Where neither name leaves room, the user's name is cut (on a character) to make it.
    void identityIsInvisibleToOlderCopies_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("userRead");
        const QString longMachine = "support-desk-workstation-accounting-01";
        QTest::newRow("short names") << "desk7"
                                     << "alice"
                                     << "alice";
        QTest::newRow("long machine name") << longMachine << "alice"
                                           << "alice";
        QTest::newRow("long user name, short machine") << "desk7"
                                                       << "firstname.lastname.x"
                                                       << "firstname.lastname.x";
        QTest::newRow("both long: the user's is cut") << longMachine << "firstname.lastname.x"
                                                      << "firstname.last";
        QTest::newRow("both long, cut on a whole character")
            << longMachine << QString::fromUtf8("françois.élément") << QString::fromUtf8("françois.él");
        QTest::newRow("names that fill the room exactly") << "machine-name14"
                                                          << "user-name-is14"
                                                          << "user-name-is14";
    }
    void identityIsInvisibleToOlderCopies()
    {
        QFETCH(QString, machine);
        QFETCH(QString, user);
        QFETCH(QString, userRead);
        const QByteArray id = QByteArray::fromHex("00b1ff0102030405060708090a0b0c0d");
        auto copy = ConnectionRoster::join(db(), machine, user, nullptr, nullptr, id);
        QVERIFY(copy);
        const QByteArray entry =
            contentOf(ConnectionRoster::rosterFile(db())).left(ConnectionRoster::EntrySize);
        QCOMPARE(entry.size(), ConnectionRoster::EntrySize);

        const QString machineRead = QString::fromUtf8(machine.toUtf8().left(ConnectionRoster::NameSize));
        const OlderReading older = readAsOlderCopy(entry);
        QCOMPARE(older.machine, machineRead);
        QCOMPARE(older.user, userRead);
        const auto entries = ConnectionRoster::readEntries(db());
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].machine, older.machine);
        QCOMPARE(entries[0].user, older.user);
        QCOMPARE(entries[0].machineId.toHex(), id.toHex());
    }

    // An older copy's entry carries no identity, whatever its names, and is read as before.
    void olderEntriesCarryNoIdentity_data()
    {
        QTest::addColumn<QByteArray>("machine");
        QTest::addColumn<QByteArray>("user");
        QTest::newRow("short names") << QByteArray("desk7") << QByteArray("alice");
        QTest::newRow("machine fills its field")
            << QByteArray("support-desk-workstation-accounting-01") << QByteArray("alice");
        QTest::newRow("both fill their fields") << QByteArray(40, 'm') << QByteArray(40, 'u');
    }
    void olderEntriesCarryNoIdentity()
    {
        QFETCH(QByteArray, machine);
        QFETCH(QByteArray, user);
        const QByteArray entry = writtenByOlderCopy(machine, user);
        {
            QFile f(ConnectionRoster::rosterFile(db()));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(entry);
        }
        // Held as an older copy holds it: a shared lock on its entry of a description of its own.
        const int fd = ::open(QFile::encodeName(ConnectionRoster::rosterFile(db())).constData(), O_RDWR);
        QVERIFY(fd >= 0);
        const auto closeIt = qScopeGuard([fd] { ::close(fd); });
        struct flock fl
        {
        };
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        fl.l_len = ConnectionRoster::EntrySize;
        QCOMPARE(::fcntl(fd, F_OFD_SETLK, &fl), 0);

        const auto entries = ConnectionRoster::readEntries(db());
        QCOMPARE(entries.size(), 1);
        const OlderReading older = readAsOlderCopy(entry);
        QCOMPARE(entries[0].machine, older.machine);
        QCOMPARE(entries[0].user, older.user);
        QVERIFY(entries[0].machineId.isEmpty());
    }

    // A copy is on this machine only when its identity says so; names never do, since an older copy under
    // this very name may be a machine cloned from this one's image. Without this machine's identity no
    // copy is taken for this machine.
    void machinesAreKnownByTheirIdentity_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QByteArray>("entryId");
        QTest::addColumn<QByteArray>("ownId");
        QTest::addColumn<bool>("same");
        const QString host = "support-desk-workstation-accounting-02";
        const QString cutEqual = "support-desk-workstation-accounting-01";
        const QString prefix = "support-desk-workstation-accoun";
        const QByteArray self = identity('s'), other = identity('o');
        const struct
        {
            const char* name;
            QString machine;
        } names[] = {{"names equal", host},
                     {"cut names equal", cutEqual},
                     {"name a prefix", prefix},
                     {"short prefix", "desk1"}};
        for (const auto& n : names) {
            QTest::addRow("identity equal, %s", n.name) << n.machine << self << self << true;
            QTest::addRow("identity different, %s", n.name) << n.machine << other << self << false;
            QTest::addRow("identity absent, %s", n.name) << n.machine << QByteArray() << self << false;
            QTest::addRow("own identity unknown, %s", n.name) << n.machine << self << QByteArray() << false;
            // A machine whose boot id cannot be read, and an older or blind copy's entry.
            QTest::addRow("both identities absent, %s", n.name)
                << n.machine << QByteArray() << QByteArray() << false;
        }
    }
    void machinesAreKnownByTheirIdentity()
    {
        QFETCH(QString, machine);
        QFETCH(QByteArray, entryId);
        QFETCH(QByteArray, ownId);
        QFETCH(bool, same);
        auto copy = ConnectionRoster::join(db(), machine, "alice", nullptr, nullptr, entryId);
        QVERIFY(copy);
        const auto entries = ConnectionRoster::readEntries(db());
        QCOMPARE(entries.size(), 1);
        QCOMPARE(ConnectionRoster::sameMachine(entries[0], ownId), same);
    }

    void thisMachineHasAnIdentity()
    {
        if (!QFileInfo::exists("/proc/sys/kernel/random/boot_id"))
            QSKIP("no boot id on this system");
        QCOMPARE(ConnectionRoster::thisMachineId().size(), ConnectionRoster::MachineIdSize);
    }

    // On a file system whose locks may not reach this copy (FUSE, unknown types), an entry left by a copy
    // looks free whether that copy is gone or only unseen: the copy never writes over one. It takes an
    // entry nobody wrote, or one past the end, and blanks it when it leaves, for the next such copy.
    void copyThatCannotSeeLocksWritesOverNoEntry_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("FUSE") << "fuse";
        QTest::newRow("type not known") << "0x1234abcd";
    }
    void copyThatCannotSeeLocksWritesOverNoEntry()
    {
        QFETCH(QString, type);
        auto host = ConnectionRoster::join(db(), "host-desk", "alice");
        QVERIFY(host);
        const QByteArray hostEntry = contentOf(ConnectionRoster::rosterFile(db()));
        // Gone, or held by a lock that does not reach the copies below.
        host.reset();
        const QString folder = QFileInfo(db()).canonicalPath();
        modDatabase::setFileSystemType(
            [folder, type](const QString& path) { return path.startsWith(folder + '/') ? type : QString(); });

        auto blind = ConnectionRoster::join(db(), "fuse-desk", "bob", nullptr, nullptr, identity('s'));
        QVERIFY(blind);
        QCOMPARE(blind->entryIndex(), 1);
        // It does not share this machine's view of the file: no copy takes it for this machine.
        const auto entries = ConnectionRoster::readEntries(db());
        QCOMPARE(entries.size(), 1);
        QVERIFY(!ConnectionRoster::sameMachine(entries[0], identity('s')));
        QByteArray now = contentOf(ConnectionRoster::rosterFile(db()));
        QCOMPARE(now.left(ConnectionRoster::EntrySize), hostEntry);
        QCOMPARE(readAsOlderCopy(now.mid(ConnectionRoster::EntrySize)).machine, QString("fuse-desk"));

        blind.reset();
        now = contentOf(ConnectionRoster::rosterFile(db()));
        QCOMPARE(now.left(ConnectionRoster::EntrySize), hostEntry);
        QCOMPARE(now.mid(ConnectionRoster::EntrySize), QByteArray(ConnectionRoster::EntrySize, '\0'));
        auto next = ConnectionRoster::join(db(), "fuse-desk", "carol");
        QVERIFY(next);
        QCOMPARE(next->entryIndex(), 1);
    }

    // Copies that reach the database by other names (a link to it) meet in the roster beside its real file.
    void rosterLiesBesideTheRealFile()
    {
        const QString link = fx.path("shortcut.mdb");
        QVERIFY(QFile::link(db(), link));
        QCOMPARE(ConnectionRoster::rosterFile(link), ConnectionRoster::rosterFile(db()));
        auto viaLink = ConnectionRoster::join(link, "desk-one", "alice");
        QVERIFY(viaLink);
        QCOMPARE(ConnectionRoster::readEntries(db()).size(), 1);
        QVERIFY(!QFileInfo::exists(fx.path("shortcut.ldb")));
    }
};

MARVOLAN_TEST_MAIN(TestRoster)
#include "test_roster.moc"
