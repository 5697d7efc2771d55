#pragma once

#include <QImage>
#include <QLineF>
#include <QRectF>
#include <QSizeF>
#include <QString>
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

// The page list of a run: what the preview, the printer, the PDF and the text export all draw.
struct ReportDocument
{
    QSizeF pageSize; // twips
    int orientation = 1;
    double leftMargin = 0; // the text export's first column
    double topMargin = 0;  // and its first line
    std::vector<ReportPage> pages;
};
