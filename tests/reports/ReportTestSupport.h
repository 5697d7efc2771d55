#pragma once

#include "reports/ReportDocument.h"
#include "support/TestFixture.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <vector>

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

// What pdftotext -bbox finds wrong with the words of a PDF: a word that leaves its page, or two words drawn
// over each other (by more than a sliver: neighbouring lines may touch). Empty when nothing is.
inline QString wordsOutOfPlace(const QString& path)
{
    const QString html = poppler("pdftotext", {"-bbox", path, "-"});
    static const QRegularExpression pageTag("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\">");
    static const QRegularExpression wordTag("<word xMin=\"([\\d.-]+)\" yMin=\"([\\d.-]+)\" "
                                            "xMax=\"([\\d.-]+)\" yMax=\"([\\d.-]+)\">([^<]*)</word>");
    struct Word
    {
        double x0, y0, x1, y1;
        QString text;
    };
    const QStringList pages = html.split("<page ");
    if (pages.size() < 2)
        return "no pages in " + path;
    for (qsizetype p = 1; p < pages.size(); ++p) {
        const QRegularExpressionMatch size = pageTag.match("<page " + pages[p]);
        const double width = size.captured(1).toDouble(), height = size.captured(2).toDouble();
        std::vector<Word> words;
        for (auto it = wordTag.globalMatch(pages[p]); it.hasNext();) {
            const auto m = it.next();
            words.push_back({m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                             m.captured(4).toDouble(), m.captured(5)});
        }
        for (size_t i = 0; i < words.size(); ++i) {
            const Word& a = words[i];
            if (a.x0 < 0 || a.x1 > width || a.y0 < 0 || a.y1 > height)
                return QString("page %1: \"%2\" leaves the page").arg(p).arg(a.text);
            for (size_t k = i + 1; k < words.size(); ++k) {
                const Word& b = words[k];
                const double across = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
                const double down = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
                if (across > 0.5 && down > 0.3 * std::min(a.y1 - a.y0, b.y1 - b.y0))
                    return QString("page %1: \"%2\" over \"%3\"").arg(p).arg(a.text, b.text);
            }
        }
    }
    return {};
}

// A number as a PDF prints it over lines of its own: from the word that starts it, the words that start
// at the same place on the lines below it, on its page, in order (what lies beside them aside).
inline QString numberReadDown(const QString& path, const QString& number)
{
    const QString html = poppler("pdftotext", {"-bbox", path, "-"});
    static const QRegularExpression wordTag("<word xMin=\"([\\d.-]+)\" yMin=\"([\\d.-]+)\" "
                                            "xMax=\"[\\d.-]+\" yMax=\"[\\d.-]+\">([^<]*)</word>");
    for (const QString& page : html.split("<page ")) {
        std::vector<std::pair<double, QString>> column; // top, text
        double left = -1;
        for (auto it = wordTag.globalMatch(page); it.hasNext();) {
            const auto m = it.next();
            if (left < 0 && m.captured(3).startsWith(number.left(8)))
                left = m.captured(1).toDouble();
            if (left >= 0 && std::abs(m.captured(1).toDouble() - left) < 1)
                column.emplace_back(m.captured(2).toDouble(), m.captured(3));
        }
        if (left < 0)
            continue;
        std::stable_sort(column.begin(), column.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        QString read;
        for (const auto& [top, text] : column)
            if (!read.isEmpty() || text.startsWith(number.left(8)))
                read += text;
        return read.left(number.size());
    }
    return {};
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
