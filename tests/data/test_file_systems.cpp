// Which file systems count as this machine's own disk (the write-ahead log) and which may keep another
// copy's locks from this one: named as fstatfs's type numbers are named, then looked up in the lists.
#include "data/modDatabase.h"
#include "support/TestFixture.h"

class TestFileSystems : public QObject
{
    Q_OBJECT
    TestFixture fx;

private slots:
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    void typeNumbersAreNamedAndSorted_data()
    {
        QTest::addColumn<quint64>("magic");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("locksReachEveryCopy");
        QTest::newRow("NFS") << quint64(0x6969) << "nfs" << false << true;
        QTest::newRow("SMB 2 and 3") << quint64(0xFE534D42) << "smb3" << false << true;
        QTest::newRow("CIFS") << quint64(0xFF534D42) << "cifs" << false << true;
        QTest::newRow("FUSE") << quint64(0x65735546) << "fuse" << false << false;
        QTest::newRow("ext2 to ext4") << quint64(0xEF53) << "ext4" << true << true;
        QTest::newRow("XFS") << quint64(0x58465342) << "xfs" << true << true;
        QTest::newRow("Btrfs") << quint64(0x9123683E) << "btrfs" << true << true;
        QTest::newRow("F2FS") << quint64(0xF2F52010) << "f2fs" << true << true;
        QTest::newRow("ZFS") << quint64(0x2FC12FC1) << "zfs" << true << true;
        QTest::newRow("tmpfs") << quint64(0x01021994) << "tmpfs" << true << true;
        QTest::newRow("overlay") << quint64(0x794C7630) << "overlay" << true << true;
        QTest::newRow("number not known") << quint64(0x1234ABCD) << "0x1234abcd" << false << false;
        QTest::newRow("VirtualBox shared folder") << quint64(0x786F4256) << "0x786f4256" << false << false;
    }
    void typeNumbersAreNamedAndSorted()
    {
        QFETCH(quint64, magic);
        QFETCH(QString, name);
        QFETCH(bool, local);
        QFETCH(bool, locksReachEveryCopy);
        QCOMPARE(modDatabase::fileSystemTypeName(magic), name);
        QCOMPARE(modDatabase::isLocalFileSystemType(name), local);
        QCOMPARE(modDatabase::locksReachEveryCopy(name), locksReachEveryCopy);
    }

    // The names the README gives for the computer's own disks, and names of shares as the mount table
    // spells them: a share's name is never taken for a local disk.
    void namesOfLocalDisksAndShares_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("local");
        for (const char* disk : {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "zfs", "tmpfs", "overlay"})
            QTest::newRow(disk) << QString(disk) << true;
        for (const char* share : {"nfs", "nfs4", "cifs", "smb3", "fuse", "fuse.sshfs", "fuseblk", "9p",
                                  "vboxsf", "ceph", "gfs2", ""})
            QTest::newRow(*share ? share : "no name") << QString(share) << false;
    }
    void namesOfLocalDisksAndShares()
    {
        QFETCH(QString, name);
        QFETCH(bool, local);
        QCOMPARE(modDatabase::isLocalFileSystemType(name), local);
    }
};

MARVOLAN_TEST_MAIN(TestFileSystems)
#include "test_file_systems.moc"
