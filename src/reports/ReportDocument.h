#pragma once

#include <QImage>
#include <QLineF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <vector>

enum class ReportAlign { Left, Right, Center };

// A face as the layouts name it; Arial, Arial Narrow and Times New Roman are drawn with the Liberation
// faces of the same metrics.
struct ReportFont
{
    QString family = QStringLiteral("Arial");
    double points = 10;
    bool bold = false;
    bool italic = false;

    bool operator==(const ReportFont&) const = default;
};

// One thing drawn on a page, in twips from the page's top-left corner. Text is one line, already
// measured: x is where it starts.
struct ReportItem
{
    enum Kind { Text, Line, CheckBox, Image };
    Kind kind = Text;
    QRectF rect; // the control's box (text: the line's box)
    QString text;
    ReportFont font;
    ReportAlign align = ReportAlign::Left;
    double x = 0;            // text: start of the text
    double baseline = 0;     // text: baseline
    QLineF line;             // lines
    bool checked = false;    // check boxes
    QImage image;            // images, drawn into rect
    QString pageCountFormat; // text: filled with the page count once it is known
    bool pageCount = false;
};

struct ReportPage
{
    std::vector<ReportItem> items;
};

// The page list of a run: what the preview, the printer, the PDF and the text export all draw. A long
// list is spooled to a temporary file as it grows, so that memory holds a few pages whatever the report's
// length; page() reads a page back. Page-count texts are filled as pages are read, once the list is
// finished and its length known.
class ReportDocument
{
public:
    ReportDocument();
    ~ReportDocument();
    ReportDocument(ReportDocument&&) noexcept;
    ReportDocument& operator=(ReportDocument&&) noexcept;

    QSizeF pageSize; // twips
    int orientation = 1;
    double leftMargin = 0; // the text export's first column
    double topMargin = 0;  // and its first line

    int pageCount() const;
    bool isEmpty() const { return pageCount() == 0; }
    // Page i (0-based); an empty page when the spool cannot be read. A page read back from the spool
    // stays valid while fewer than ReadPages other spooled pages are read.
    const ReportPage& page(int i) const;
    void addPage(ReportPage page);
    // No more pages: page counts can be filled.
    void finish();
    bool isFinished() const { return m_finished; }
    // A page that could not be written to the spool (a full temporary folder): the document is not whole
    // and takes no more pages; failure() says why.
    bool failed() const;
    QString failure() const;
    // What the pages held in memory may take before the rest go to the spool file (for every document
    // made after the call).
    static constexpr qsizetype DefaultHeldBytes = 24 * 1024 * 1024;
    static void setHeldBytes(qsizetype bytes) { s_heldBytes = bytes; }
    static constexpr int ReadPages = 4;

private:
    struct Spool;
    void fillPageCounts(ReportPage& page) const;
    std::vector<ReportPage> m_held;
    std::unique_ptr<Spool> m_spool;
    mutable std::vector<std::pair<int, ReportPage>> m_read; // pages read back, the latest last
    bool m_finished = false;
    bool m_noSpool = false;
    qsizetype m_heldBytes = 0;
    qsizetype m_budget = s_heldBytes;
    static inline qsizetype s_heldBytes = DefaultHeldBytes;
};
