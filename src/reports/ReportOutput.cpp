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
// Texts side by side, in boxes that do not overlap, share a line when their centres are closer than this.
constexpr double SideBySideTwips = 180;

QPageLayout letterLayout(int orientation)
{
    return QPageLayout(QPageSize(QPageSize::Letter),
                       orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Inch);
}

// A write of the file failed: its reason is taken first, as cancelWriting() and commit()'s close put
// another in its place ("Unknown error"), and the file is let go.
bool writeFailed(QSaveFile& file, QString* errorText)
{
    if (file.error() == QFileDevice::NoError)
        return false;
    // A short write (the disk filled up during it) leaves no reason; the rest tried again gives the
    // system's own.
    const QString why =
        file.flush() ? QStringLiteral("A part of the file could not be written") : file.errorString();
    file.cancelWriting();
    if (errorText)
        *errorText = why;
    return true;
}

bool commitOrSay(QSaveFile& file, QString* errorText)
{
    const bool flushed = file.flush();
    if (writeFailed(file, errorText))
        return false;
    if (flushed && file.commit())
        return true;
    if (errorText)
        *errorText = file.errorString();
    if (!flushed)
        file.cancelWriting();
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
        // A page that could not be written ends the drawing there: the pages after it would go nowhere.
        const PageProgress watch = [&](int done, int total) {
            if (file.error() != QFileDevice::NoError)
                return false;
            stopped = progress && !progress(done, total);
            return !stopped;
        };
        drawn = drawDocument(doc, writer, watch);
    }
    if (writeFailed(file, errorText))
        return false;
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
    struct Cell
    {
        const ReportItem* item;
        QString text;
        double x;
    };
    std::vector<Cell> cells;
    for (const ReportItem& item : page.items)
        if (item.kind == ReportItem::Text && !item.text.isEmpty())
            cells.push_back({&item, item.text, item.x});
        else if (item.kind == ReportItem::CheckBox)
            cells.push_back({&item, QString(item.checked ? "[X]" : "[ ]"), item.rect.left()});
    std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
        return a.item->rect.center().y() < b.item->rect.center().y();
    });
    // Lines of the grid: texts close in height share one, and so do texts side by side in boxes that do
    // not overlap (the columns of a list printed down then across, whose rows need not line up exactly);
    // larger gaps keep blank lines between.
    struct Line
    {
        double y = 0;
        int row = 0;
        std::vector<const Cell*> cells;
    };
    const auto overlaps = [](const Line& line, const ReportItem* item) {
        for (const Cell* c : line.cells)
            if (c->item->rect.left() < item->rect.right() && item->rect.left() < c->item->rect.right())
                return true;
        return false;
    };
    std::vector<Line> lines;
    for (const Cell& cell : cells) {
        const double y = cell.item->rect.center().y();
        if (!lines.empty()) {
            Line& last = lines.back();
            const double dy = y - last.y;
            if (dy <= SameLineTwips || (dy < SideBySideTwips && !overlaps(last, cell.item))) {
                last.cells.push_back(&cell);
                continue;
            }
        }
        const int row =
            lines.empty() ? std::max(0, int(std::lround((cell.item->rect.top() - doc.topMargin) / RowTwips)))
                          : lines.back().row + std::max(1, int((y - lines.back().y) / RowTwips));
        lines.push_back({y, row, {&cell}});
    }
    // Each starting point gets one character column on the page, so that what starts at one place lines
    // up from line to line; a text that runs past the start of the next one on its line moves that
    // start to the right, on every line.
    std::map<long, int> columnAt; // by x in twips
    std::map<long, int> needs;    // the least column after the texts before it
    for (Line& line : lines)
        std::stable_sort(line.cells.begin(), line.cells.end(),
                         [](const Cell* a, const Cell* b) { return a->x < b->x; });
    // x -> (the next x on a line, the length of the text at x and the blank after it)
    std::map<long, std::vector<std::pair<long, int>>> after;
    for (const Line& line : lines)
        for (size_t k = 0; k + 1 < line.cells.size(); ++k)
            after[std::lround(line.cells[k]->x)].emplace_back(
                std::lround(line.cells[k + 1]->x),
                int(line.cells[k]->text.size()) + (line.cells[k]->text.endsWith(' ') ? 0 : 1));
    for (const Cell& cell : cells)
        columnAt.emplace(std::lround(cell.x), 0);
    for (auto& [x, column] : columnAt) {
        column = std::max(0, int(std::lround((x - doc.leftMargin) / ColumnTwips)));
        if (const auto need = needs.find(x); need != needs.end())
            column = std::max(column, need->second);
        for (const auto& [next, length] : after[x])
            if (next > x)
                needs[next] = std::max(needs[next], column + length);
    }
    QString out;
    int printed = 0;
    for (const Line& l : lines) {
        for (; printed < l.row; ++printed)
            out += '\n';
        QString line;
        for (const Cell* cell : l.cells) {
            int col = columnAt[std::lround(cell->x)];
            // Never over the text before it, and never glued to it.
            if (!line.isEmpty() && col <= line.size())
                col = line.endsWith(' ') ? line.size() : line.size() + 1;
            line += QString(col - line.size(), ' ');
            line += cell->text;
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
        const bool written = file.write(text.toUtf8()) >= 0;
        if (writeFailed(file, errorText))
            return false;
        if (!written) {
            file.cancelWriting();
            if (errorText)
                *errorText = QStringLiteral("The text file could not be written");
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
