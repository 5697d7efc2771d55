#include "reports/ReportOutput.h"

#include "reports/ReportText.h"

#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace {

// The text grid: 12 characters to the inch, 6 lines to the inch.
constexpr double ColumnTwips = 120;
constexpr double RowTwips = 240;
// Texts whose baselines are closer than this share a line of the grid.
constexpr double SameLineTwips = 90;

QPageLayout letterLayout(int orientation)
{
    return QPageLayout(QPageSize(QPageSize::Letter),
                       orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Inch);
}

bool commitOrSay(QSaveFile& file, QString* errorText)
{
    if (file.commit())
        return true;
    if (errorText)
        *errorText = file.errorString();
    return false;
}

bool openOrSay(QSaveFile& file, QString* errorText)
{
    if (file.open(QIODevice::WriteOnly))
        return true;
    if (errorText)
        *errorText = file.errorString();
    return false;
}

} // namespace

void ReportOutput::drawPage(QPainter& painter, const ReportPage& page)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    QPen pen(Qt::black);
    pen.setWidthF(15); // one pixel at the layouts' design scale
    painter.setPen(pen);
    std::optional<ReportFont> current; // the painter's font is set only when it changes
    QGlyphRun run;
    for (const ReportItem& item : page.items) {
        switch (item.kind) {
        case ReportItem::Text:
            if (!current || !(*current == item.font)) {
                painter.setFont(ReportText::qfont(item.font));
                current = item.font;
            }
            // Drawn as measured: the glyphs are placed by the widths the layout used, not shaped again.
            if (ReportText::glyphRun(item.font, item.text, run))
                painter.drawGlyphRun(QPointF(item.x, item.baseline), run);
            else
                painter.drawText(QPointF(item.x, item.baseline), item.text);
            break;
        case ReportItem::Line:
            painter.drawLine(item.line);
            break;
        case ReportItem::CheckBox:
            painter.drawRect(item.rect);
            if (item.checked) {
                painter.drawLine(item.rect.topLeft(), item.rect.bottomRight());
                painter.drawLine(item.rect.topRight(), item.rect.bottomLeft());
            }
            break;
        case ReportItem::Image:
            painter.drawImage(item.rect, item.image);
            break;
        }
    }
}

bool ReportOutput::drawDocument(const ReportDocument& doc, QPagedPaintDevice& device,
                                const PageProgress& progress)
{
    device.setPageLayout(letterLayout(doc.orientation));
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const double scale =
        std::min(device.width() / doc.pageSize.width(), device.height() / doc.pageSize.height());
    const int total = doc.pageCount();
    for (int i = 0; i < total; ++i) {
        if (i > 0 && !device.newPage())
            return false;
        painter.resetTransform();
        painter.scale(scale, scale);
        drawPage(painter, doc.page(i));
        if (progress && !progress(i + 1, total)) {
            painter.end();
            return false;
        }
    }
    return painter.end();
}

bool ReportOutput::writePdf(const ReportDocument& doc, const QString& path, QString* errorText,
                            const PageProgress& progress)
{
    QSaveFile file(path);
    if (!openOrSay(file, errorText))
        return false;
    bool stopped = false;
    bool drawn = false;
    {
        QPdfWriter writer(&file);
        writer.setResolution(1200);
        writer.setCreator(QStringLiteral("Marvolan"));
        const PageProgress watch = [&](int done, int total) {
            stopped = progress && !progress(done, total);
            return !stopped;
        };
        drawn = drawDocument(doc, writer, watch);
    }
    if (!drawn) {
        file.cancelWriting();
        if (errorText)
            *errorText = stopped ? QString() : QStringLiteral("The PDF file could not be drawn");
        return false;
    }
    return commitOrSay(file, errorText);
}

QString ReportOutput::toText(const ReportDocument& doc)
{
    QString out;
    for (int p = 0; p < doc.pageCount(); ++p) {
        if (p > 0)
            out += '\f';
        out += pageText(doc, doc.page(p));
    }
    return out;
}

QString ReportOutput::pageText(const ReportDocument& doc, const ReportPage& page)
{
    QString out;
    std::vector<const ReportItem*> texts;
    for (const ReportItem& item : page.items)
        if (item.kind == ReportItem::Text && !item.text.isEmpty())
            texts.push_back(&item);
        else if (item.kind == ReportItem::CheckBox)
            texts.push_back(&item);
    std::stable_sort(texts.begin(), texts.end(), [](const ReportItem* a, const ReportItem* b) {
        return a->rect.center().y() < b->rect.center().y();
    });
    // Lines of the grid: texts close in height share one; larger gaps keep blank lines between.
    std::vector<std::vector<const ReportItem*>> lines;
    std::vector<int> lineRows;
    double lineY = 0;
    int row = -1;
    for (const ReportItem* item : texts) {
        const double y = item->rect.center().y();
        if (row < 0 || y - lineY > SameLineTwips) {
            row = row < 0 ? std::max(0, int(std::lround((item->rect.top() - doc.topMargin) / RowTwips)))
                          : row + std::max(1, int((y - lineY) / RowTwips));
            lines.emplace_back();
            lineRows.push_back(row);
            lineY = y;
        }
        lines.back().push_back(item);
    }
    int printed = 0;
    for (size_t l = 0; l < lines.size(); ++l) {
        for (; printed < lineRows[l]; ++printed)
            out += '\n';
        auto& items = lines[l];
        std::stable_sort(items.begin(), items.end(),
                         [](const ReportItem* a, const ReportItem* b) { return a->x < b->x; });
        QString line;
        for (const ReportItem* item : items) {
            const QString text =
                item->kind == ReportItem::Text ? item->text : QString(item->checked ? "[X]" : "[ ]");
            const double x = item->kind == ReportItem::Text ? item->x : item->rect.left();
            int col = std::max(0, int(std::lround((x - doc.leftMargin) / ColumnTwips)));
            // Never over the text before it, and never glued to it.
            if (!line.isEmpty() && col <= line.size())
                col = line.endsWith(' ') ? line.size() : line.size() + 1;
            line += QString(col - line.size(), ' ');
            line += text;
        }
        out += line;
        out += '\n';
        ++printed;
    }
    return out;
}

bool ReportOutput::writeText(const ReportDocument& doc, const QString& path, QString* errorText,
                             const PageProgress& progress)
{
    QSaveFile file(path);
    if (!openOrSay(file, errorText))
        return false;
    const int total = doc.pageCount();
    for (int p = 0; p < total; ++p) {
        QString text = p > 0 ? QStringLiteral("\f") : QString();
        text += pageText(doc, doc.page(p));
        if (file.write(text.toUtf8()) < 0) {
            file.cancelWriting();
            if (errorText)
                *errorText = file.errorString();
            return false;
        }
        if (progress && !progress(p + 1, total)) {
            file.cancelWriting();
            if (errorText)
                errorText->clear();
            return false;
        }
    }
    return commitOrSay(file, errorText);
}
