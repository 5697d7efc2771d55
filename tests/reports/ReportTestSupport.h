#pragma once

#include "reports/ReportDocument.h"
#include "support/TestFixture.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <csignal>
#include <sys/resource.h>

// Report tests measure text, so they need the font database of a GUI application (offscreen).
#define MARVOLAN_REPORT_TEST_MAIN(TestClass)                                                                 \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        TestFixture::prepareProcessEnvironment();                                                            \
        QGuiApplication app(argc, argv);                                                                     \
        TestClass tc;                                                                                        \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }

namespace ReportTest {

// The texts of one page in drawing order.
inline QStringList texts(const ReportPage& page)
{
    QStringList out;
    for (const ReportItem& item : page.items)
        if (item.kind == ReportItem::Text)
            out << item.text;
    return out;
}

// The first text item of a page that reads exactly text; nullptr when none.
inline const ReportItem* find(const ReportPage& page, const QString& text)
{
    for (const ReportItem& item : page.items)
        if (item.kind == ReportItem::Text && item.text == text)
            return &item;
    return nullptr;
}

// Runs a poppler tool on a file and returns its standard output.
inline QString poppler(const QString& tool, const QStringList& args)
{
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of a PDF file as pdftotext reads it with its layout kept.
inline QString pdfText(const QString& path)
{
    return poppler("pdftotext", {"-layout", path, "-"});
}

// The page count pdfinfo reports; -1 when it cannot read the file.
inline int pdfPages(const QString& path)
{
    const QString info = poppler("pdfinfo", {path});
    for (const QString& line : info.split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return -1;
}

// A full temporary folder for this process alone: files it writes are held to bytes while the limit is on,
// and a write past it fails (instead of raising SIGXFSZ).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_on = getrlimit(RLIMIT_FSIZE, &m_before) == 0;
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = m_before;
        limited.rlim_cur = bytes;
        m_on = m_on && setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool isOn() const { return m_on; }
    void lift()
    {
        if (m_lifted)
            return;
        m_lifted = true;
        if (m_on)
            setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    struct rlimit m_before
    {
    };
    void (*m_signal)(int) = SIG_DFL;
    bool m_on = false;
    bool m_lifted = false;
};

} // namespace ReportTest
