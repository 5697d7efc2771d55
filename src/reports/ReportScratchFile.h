#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A report run's scratch file (spilled rows, the page spool) in the temporary folder. It has no name once
// open, so that nothing is left there however the program ends (a crash, SIGTERM at logout), and its
// space goes back with its last handle. Writes go straight to the system, so that a failed one gives the
// system's reason ("No space left on device").
class ReportScratchFile
{
public:
    ReportScratchFile() = default;
    ~ReportScratchFile();
    ReportScratchFile(const ReportScratchFile&) = delete;
    ReportScratchFile& operator=(const ReportScratchFile&) = delete;

    // A new empty file; false with failure() set.
    bool open();
    bool isOpen() const { return m_fd >= 0; }
    // Appends bytes at the end; false with failure() set, and the file takes nothing more.
    bool append(const QByteArray& bytes);
    // Bytes written so far.
    qint64 size() const { return m_size; }
    // Reads size bytes from offset; false when they cannot all be read.
    bool readAt(qint64 offset, char* to, qint64 size) const;
    // A read-only handle of its own on the file, from its start (for another thread while this one
    // appends); false with failure() set.
    bool openReader(QFile& reader);
    // The system's reason for the last failure.
    const QString& failure() const { return m_failure; }
    // The folder the files go to.
    static QString folder();

    // Removes the scratch files this user's earlier runs left with a name in the temporary folder (the
    // program ended in the moment between making one and taking its name away); links and other users'
    // files are left alone. Returns how many went.
    static int removeStale();
    // Tests: files are made as on a file system that cannot make one without a name.
    static void setNamedFilesOnly(bool namedOnly);

private:
    int m_fd = -1;
    qint64 m_size = 0;
    bool m_broken = false;
    QString m_failure;
};
