#include "reports/ReportEngine.h"

#include "common/AllocatorPolicy.h"
#include "reports/ReportLayout.h"
#include "reports/ReportText.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>

namespace {

// Letter in twips.
constexpr double LetterShort = 12240;
constexpr double LetterLong = 15840;

// One formatted band instance; item positions are from the band's top-left corner.
struct Block
{
    const ReportSection* section = nullptr;
    std::vector<ReportItem> items;
    double height = 0;
    NewPage newPage = NewPage::None;
    Keep keep = Keep::None;
    int level = -1; // group headers and footers: the group's depth, outermost 0
    int row = -1;
    bool atEnd = false;
    double keepNeed = 0; // kept group headers: the height they need with what they are kept with
};

void moveItem(ReportItem& item, double dx, double dy)
{
    item.rect.translate(dx, dy);
    item.line.translate(dx, dy);
    item.x += dx;
    item.baseline += dy;
}

// The rows of a run, its sub-reports' with them.
void letGoOfRows(ReportLayout& layout)
{
    layout.dataControl().letGo();
    for (const auto& s : layout.sections())
        for (const auto& c : s->controls())
            if (c->subReport && c->subReport.get() != &layout)
                letGoOfRows(*c->subReport);
}

} // namespace

class ReportEngine::Runner
{
public:
    explicit Runner(ReportLayout& layout) : m_layout(layout)
    {
        for (const auto& s : layout.sections()) {
            switch (s->kind) {
            case SectionKind::ReportHeader:
                m_reportHeader = s.get();
                break;
            case SectionKind::PageHeader:
                m_pageHeader = s.get();
                break;
            case SectionKind::GroupHeader:
                m_groupHeaders.push_back(s.get());
                break;
            case SectionKind::Detail:
                m_detail = s.get();
                break;
            case SectionKind::GroupFooter:
                m_groupFooters.push_back(s.get());
                break;
            case SectionKind::PageFooter:
                m_pageFooter = s.get();
                break;
            case SectionKind::ReportFooter:
                m_reportFooter = s.get();
                break;
            }
        }
    }

    using Sink = std::function<void(Block&&)>;
    // Formats every band instance but the page headers and footers in print order, reading the rows
    // forward, and hands each to sink as it is made; after each row, rows below keepFrom() are let go.
    // False when the layout unloaded itself at report start or the run was cancelled.
    bool formatAll(bool raiseReportEvents, const Sink& sink, const std::function<int()>& keepFrom = {});
    // A sub-report's bands stacked without pages.
    double stack(std::vector<Block>& blocks, std::vector<ReportItem>& out, double dx, double dy);
    std::optional<Block> format(ReportSection* section, int row, bool atEnd, int level = -1);

    ReportSection* pageHeader() const { return m_pageHeader; }
    ReportSection* pageFooter() const { return m_pageFooter; }
    const std::vector<ReportSection*>& groupHeaders() const { return m_groupHeaders; }

private:
    // A text control's lines as last laid out: labels and repeated values are measured once.
    struct TextLayout
    {
        QString text;
        ReportFont font;
        QRect rect;
        ReportAlign align = ReportAlign::Left;
        bool canGrow = false;
        bool grows = false;
        Summary summary = Summary::None;
        std::vector<ReportItem> items;
        double height = 0;
        // The face last set in and its metrics: a field's text changes per row, its face seldom.
        std::optional<ReportFont> face;
        double lineHeight = 0;
        double ascent = 0;
    };

    // What a band's formatting finds once and keeps for its every instance.
    struct Band
    {
        bool known = false;
        QString handler;                         // its event's key, the band's name in lower case
        std::vector<const ReportControl*> order; // its controls by top
        std::vector<TextLayout> texts;           // by order
        std::vector<int> columns; // its controls' columns in the run's rows (-2: not found yet)
        size_t items = 0;         // the items of its last instance
    };
    struct Grown
    {
        int bottom;   // the box's bottom as laid out
        double shift; // how far what lies below it moves
    };

    // The band's entry, measured again when controls were added to it.
    Band& band(const ReportSection* section);
    void refresh(Band& b, const ReportSection* section);
    void itemsOf(const ReportControl& c, Block& block, TextLayout& t);
    void textItems(const ReportControl& c, Block& block, TextLayout& t);
    // What a band may take across: the print width, or a column's.
    double bandWidth() const;
    // Stops the run when a part of the report could not be made: the layout says why.
    bool failedHere();
    ReportSection* footerOf(int level) const
    {
        const int i = int(m_groupFooters.size()) - 1 - level;
        return i >= 0 && i < int(m_groupFooters.size()) ? m_groupFooters[i] : nullptr;
    }

    ReportLayout& m_layout;
    ReportSection* m_reportHeader = nullptr;
    ReportSection* m_pageHeader = nullptr;
    ReportSection* m_detail = nullptr;
    ReportSection* m_pageFooter = nullptr;
    ReportSection* m_reportFooter = nullptr;
    std::vector<ReportSection*> m_groupHeaders;
    std::vector<ReportSection*> m_groupFooters; // innermost first
    std::map<const ReportControl*, qlonglong> m_counts;
    std::unordered_map<const ReportSection*, Band> m_bands;
    std::vector<Grown> m_grown;
};

ReportEngine::Runner::Band& ReportEngine::Runner::band(const ReportSection* section)
{
    Band& b = m_bands[section];
    if (!b.known) {
        b.known = true;
        b.handler = section->name.toLower();
    }
    refresh(b, section);
    return b;
}

void ReportEngine::Runner::refresh(Band& b, const ReportSection* section)
{
    if (b.columns.size() != section->controls().size()) {
        b.columns.assign(section->controls().size(), -2);
        b.order.clear();
        for (const auto& c : section->controls())
            b.order.push_back(c.get());
        std::stable_sort(b.order.begin(), b.order.end(), [](const ReportControl* x, const ReportControl* y) {
            return x->rect.top() < y->rect.top();
        });
        b.texts.assign(b.order.size(), TextLayout{});
    }
}

std::optional<Block> ReportEngine::Runner::format(ReportSection* section, int row, bool atEnd, int level)
{
    if (!section || !section->visible)
        return std::nullopt;
    m_layout.m_row = row;
    m_layout.m_atEnd = atEnd;
    Band& band = this->band(section);
    ReportDataControl& data = m_layout.m_data;
    const QVariantList* values = data.isOpen() && row >= 0 ? data.row(row) : nullptr;
    const auto& controls = section->controls();
    for (size_t k = 0; k < controls.size(); ++k) {
        ReportControl* c = controls[k].get();
        if (c->summary == Summary::RunningCount) {
            c->text = ReportText::formatValue(m_counts[c], c->format);
        } else if (!c->dataField.isEmpty() && c->summary == Summary::None) {
            // The bound column as field() reads it, found once per run.
            int& col = band.columns[k];
            if (col == -2)
                col = data.column(c->dataField);
            const QVariant v = values && col >= 0 ? values->value(col) : QVariant();
            if (c->kind == ControlKind::CheckBox)
                c->checked = v.isValid() && !v.isNull() && v.toDouble() != 0;
            else if (c->kind == ControlKind::Field)
                c->text = ReportText::formatValue(v, c->format);
        }
    }
    const auto handler = m_layout.m_handlers.constFind(band.handler);
    if (handler != m_layout.m_handlers.constEnd() && *handler)
        (*handler)();
    if (!section->visible)
        return std::nullopt;

    Block block;
    block.section = section;
    block.height = section->height;
    block.newPage = section->newPage;
    block.keep = section->keep;
    block.level = level;
    block.row = row;
    block.atEnd = atEnd;
    // The event may have added controls.
    refresh(band, section);
    block.items.reserve(band.items);
    // A field that grew moves down what lies below it, by its growth and by whatever moved it.
    std::vector<Grown>& grown = m_grown;
    grown.clear();
    double moved = 0; // the most anything was moved: the band's own height grows by as much
    for (size_t k = 0; k < band.order.size(); ++k) {
        const ReportControl* c = band.order[k];
        if (!c->visible)
            continue;
        double shift = 0;
        for (const Grown& g : grown)
            if (c->rect.top() >= g.bottom)
                shift = std::max(shift, g.shift);
        const size_t first = block.items.size();
        const double before = block.height;
        block.height = 0;
        itemsOf(*c, block, band.texts[k]);
        const double own = block.height;
        block.height = std::max(before, own + shift);
        if (shift > 0) {
            moved = std::max(moved, shift);
            for (size_t i = first; i < block.items.size(); ++i)
                moveItem(block.items[i], 0, shift);
        }
        const int bottom = c->rect.top() + c->rect.height();
        if (own > bottom)
            grown.push_back({bottom, shift + own - bottom});
    }
    block.height = std::max(block.height, section->height + moved);
    band.items = block.items.size();
    return block;
}

namespace {

// A number as printed: digits, with a sign, separators or a decimal point, nothing else.
bool isNumber(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^[-+]?[0-9][0-9,.]*$"));
    return number.match(text).hasMatch();
}

} // namespace

double ReportEngine::Runner::bandWidth() const
{
    return m_layout.columnWidth > 0 ? double(m_layout.columnWidth)
                                    : double(m_layout.printWidth()) / std::max(1, m_layout.columns);
}

void ReportEngine::Runner::textItems(const ReportControl& c, Block& block, TextLayout& t)
{
    // A field, and a caption filled from data, keep every wrapped line: one that does not fit its box grows
    // like a growing one. A page footer's room is fixed before it is formatted: it keeps to its box.
    const bool fromData = c.kind == ControlKind::Field || c.filled;
    const bool mayGrow = c.canGrow || (fromData && block.section->kind != SectionKind::PageFooter);
    const bool same = !t.items.empty() && t.text == c.text && t.font == c.font && t.rect == c.rect &&
                      t.align == c.align && t.canGrow == c.canGrow && t.grows == mayGrow &&
                      t.summary == c.summary;
    if (!same) {
        const QRectF r(c.rect);
        const ReportFont font = ReportText::faceFor(c.font, c.text);
        if (t.face != font) {
            t.face = font;
            t.lineHeight = ReportText::lineHeight(font);
            t.ascent = ReportText::ascent(font);
        }
        const double lh = t.lineHeight;
        // A text on one line that fits its box is measured once and not wrapped.
        QStringList lines;
        double fitWidth = -1;
        if (!c.text.contains(QLatin1Char('\n')) && !c.text.contains(QLatin1Char('\r'))) {
            if (c.align == ReportAlign::Left && ReportText::surelyFits(font, c.text, r.width())) {
                lines << c.text; // a left-aligned text needs no width
            } else if (const double w = ReportText::width(font, c.text); w <= r.width()) {
                lines << c.text;
                fitWidth = w;
            }
        }
        // A number too wide for its box is not broken in the box: it takes a line of its own under the box's
        // first, from the box to the band's (or its column's) right edge, and the band grows. Wider than
        // that it wraps there, so every digit prints and none over the next column.
        const double room = std::max(r.width(), bandWidth() - r.left());
        bool ownLine = false;
        if (lines.isEmpty() && mayGrow && isNumber(c.text)) {
            lines << QString() << ReportText::wrap(font, c.text, room);
            ownLine = true;
        }
        if (lines.isEmpty())
            lines = ReportText::wrap(font, c.text, r.width());
        const int boxLines = std::max(1, int(std::floor(r.height() / lh + 0.01)));
        const bool grows = c.canGrow || (mayGrow && lines.size() > boxLines);
        if (!grows)
            lines = lines.mid(0, boxLines);
        t.text = c.text;
        t.font = c.font;
        t.rect = c.rect;
        t.align = c.align;
        t.canGrow = c.canGrow;
        t.grows = mayGrow;
        t.summary = c.summary;
        t.items.clear();
        // An empty marker keeps the entry valid for a text that prints nothing.
        t.items.push_back(ReportItem{});
        for (int k = 0; k < lines.size(); ++k) {
            if (lines[k].isEmpty() && c.summary != Summary::PageCount)
                continue;
            ReportItem item;
            item.kind = ReportItem::Text;
            item.rect = QRectF(r.left(), r.top() + k * lh, r.width(), lh);
            item.text = lines[k];
            item.font = font;
            item.align = c.align;
            if (ownLine) {
                item.rect.setWidth(room);
                item.align = ReportAlign::Left;
            }
            item.baseline = item.rect.top() + t.ascent;
            item.pageCount = c.summary == Summary::PageCount;
            item.pageCountFormat = c.format;
            ReportText::align(item, lines.size() == 1 ? fitWidth : -1);
            t.items.push_back(std::move(item));
            if (c.summary == Summary::PageCount)
                break;
        }
        t.height = grows ? r.top() + std::max(r.height(), lines.size() * lh) : 0;
    }
    block.items.insert(block.items.end(), t.items.begin() + 1, t.items.end());
    block.height = std::max(block.height, t.height);
}

void ReportEngine::Runner::itemsOf(const ReportControl& c, Block& block, TextLayout& t)
{
    const QRectF r(c.rect);
    switch (c.kind) {
    case ControlKind::Label:
    case ControlKind::Field:
        textItems(c, block, t);
        break;
    case ControlKind::CheckBox: {
        ReportItem item;
        item.kind = ReportItem::CheckBox;
        item.rect = r;
        item.x = r.left();
        item.checked = c.checked;
        block.items.push_back(std::move(item));
        break;
    }
    case ControlKind::Line: {
        ReportItem item;
        item.kind = ReportItem::Line;
        item.line = QLineF(c.line);
        item.rect = QRectF(item.line.p1(), item.line.p2()).normalized();
        block.items.push_back(std::move(item));
        break;
    }
    case ControlKind::Image: {
        if (c.image.picture.isNull() || !c.image.visible)
            break;
        // The picture keeps its proportions inside the box, from its top-left corner.
        const QSizeF size = QSizeF(c.image.picture.size()).scaled(r.size(), Qt::KeepAspectRatio);
        ReportItem item;
        item.kind = ReportItem::Image;
        item.rect = QRectF(r.topLeft(), size);
        item.image = c.image.picture;
        block.items.push_back(std::move(item));
        break;
    }
    case ControlKind::SubReport: {
        if (!c.subReport)
            break;
        ReportEngine::Runner sub(*c.subReport);
        // A sub-report printed again reads its rows again from the first.
        ReportDataControl& data = c.subReport->m_data;
        if (data.isOpen() && !data.row(0))
            data.reload();
        else
            data.open();
        // A sub-report whose query failed is a part of the report missing, not an empty list.
        if (data.failed()) {
            m_layout.m_failure =
                "A part of the report (" + c.subReport->name() + ") could not be read.\n" + data.failure();
            break;
        }
        std::vector<Block> blocks;
        if (!sub.formatAll(false, [&blocks](Block&& b) { blocks.push_back(std::move(b)); })) {
            if (c.subReport->failed() && !m_layout.failed())
                m_layout.m_failure = c.subReport->failure();
            break;
        }
        const double h = sub.stack(blocks, block.items, r.left(), r.top());
        block.height = std::max(block.height, r.top() + h);
        break;
    }
    }
}

bool ReportEngine::Runner::formatAll(bool raiseReportEvents, const Sink& sink,
                                     const std::function<int()>& keepFrom)
{
    ReportDataControl& data = m_layout.m_data;
    const bool reportProgress = raiseReportEvents && m_layout.progress;
    const auto reading = [this](int rows) {
        return m_layout.progress(rows, m_layout.m_document.pageCount());
    };
    if (!data.open(reportProgress ? std::function<bool(int)>(reading) : std::function<bool(int)>(),
                   raiseReportEvents)) {
        m_layout.m_cancelled = true;
        return false;
    }
    // The rows' columns may differ from a run before.
    m_layout.m_columnIndex.clear();
    for (auto& [section, band] : m_bands)
        band.columns.assign(band.columns.size(), -2);
    const bool any = data.fetch(0);
    m_layout.m_row = any ? 0 : -1;
    m_layout.m_atEnd = !any;
    if (raiseReportEvents && m_layout.reportStart)
        m_layout.reportStart();
    if (m_layout.m_unloaded)
        return false;

    auto add = [&sink](std::optional<Block> b) {
        if (b)
            sink(std::move(*b));
    };
    add(format(m_reportHeader, any ? 0 : -1, !any));

    const int groups = int(m_groupHeaders.size());
    std::vector<int> columns;
    for (ReportSection* h : m_groupHeaders)
        columns.push_back(data.column(h->groupBy));
    std::vector<std::pair<const ReportControl*, int>> counted; // running counts and their column
    for (const auto& s : m_layout.sections())
        for (const auto& c : s->controls())
            if (c->summary == Summary::RunningCount)
                counted.emplace_back(c.get(), data.column(c->dataField));

    int n = 0;
    for (int i = 0; data.fetch(i); ++i) {
        n = i + 1;
        int changed = groups;
        if (i == 0) {
            changed = 0;
        } else {
            const QVariantList& row = *data.row(i);
            const QVariantList& above = *data.row(i - 1);
            for (int g = 0; g < groups; ++g) {
                const int col = columns[g];
                if (col >= 0 && row.value(col) != above.value(col)) {
                    changed = g;
                    break;
                }
            }
        }
        if (i > 0)
            for (int g = groups - 1; g >= changed; --g)
                add(format(footerOf(g), i - 1, false, g));
        for (int g = changed; g < groups; ++g) {
            for (auto& [control, col] : counted)
                if (control->resetGroup.compare(m_groupHeaders[g]->name, Qt::CaseInsensitive) == 0)
                    m_counts[control] = 0;
            add(format(m_groupHeaders[g], i, false, g));
        }
        for (auto& [control, col] : counted) {
            const QVariant v = col >= 0 ? data.row(i)->value(col) : QVariant();
            if (v.isValid() && !v.isNull())
                ++m_counts[control];
        }
        add(format(m_detail, i, false));
        if (failedHere())
            return false;
        // The row above stays for the footers that close its groups.
        data.release(std::min(i - 1, keepFrom ? keepFrom() : INT_MAX));
        if (reportProgress && (i + 1) % 64 == 0 &&
            !m_layout.progress(i + 1, m_layout.m_document.pageCount())) {
            m_layout.m_cancelled = true;
            return false;
        }
    }
    if (data.stopped()) {
        m_layout.m_cancelled = true;
        return false;
    }
    if (data.failed()) {
        // Rows that could not be read to their end: the pages made so far are not the report.
        if (!m_layout.failed())
            m_layout.m_failure = data.failure();
        return false;
    }
    if (n > 0)
        for (int g = groups - 1; g >= 0; --g)
            add(format(footerOf(g), n - 1, true, g));
    add(format(m_reportFooter, n - 1, true));
    return !failedHere();
}

bool ReportEngine::Runner::failedHere()
{
    if (!m_layout.failed() && m_layout.m_document.failed())
        m_layout.m_failure = m_layout.m_document.failure();
    return m_layout.failed();
}

double ReportEngine::Runner::stack(std::vector<Block>& blocks, std::vector<ReportItem>& out, double dx,
                                   double dy)
{
    double y = 0;
    for (Block& b : blocks) {
        for (ReportItem& item : b.items) {
            moveItem(item, dx, dy + y);
            out.push_back(std::move(item));
        }
        y += b.height;
    }
    return y;
}

// Places formatted bands on pages as they come. A band is placed once what decides its page is known:
// a heading kept with its first detail waits for that detail, one kept with its whole group for the
// group's end, or for a page's worth of the group: a group taller than a page is kept on no page, so it
// starts where it is. The bands waiting are so never more than a page's, and each is measured once.
// Finished pages go to the document.
class ReportEngine::Pager
{
public:
    using Formatter = std::function<std::optional<Block>(ReportSection*, int, bool, int)>;
    Pager(ReportLayout& layout, ReportDocument& doc, Formatter formatter, ReportSection* pageHeader,
          ReportSection* pageFooter, std::vector<ReportSection*> groupHeaders)
        : m_layout(layout), m_doc(doc), m_format(std::move(formatter)), m_pageHeader(pageHeader),
          m_pageFooter(pageFooter), m_groupHeaders(std::move(groupHeaders))
    {
        const QSizeF size =
            layout.orientation == 2 ? QSizeF(LetterLong, LetterShort) : QSizeF(LetterShort, LetterLong);
        doc.pageSize = size;
        doc.orientation = layout.orientation;
        doc.leftMargin = layout.margins.left();
        doc.topMargin = layout.margins.top();
        const double footer = pageFooter && pageFooter->visible ? pageFooter->height : 0;
        m_bottom = size.height() - layout.margins.bottom() - footer;
        m_columnWidth = layout.columnWidth > 0 ? layout.columnWidth
                                               : double(layout.printWidth()) / std::max(1, layout.columns);
    }

    // The next band in print order.
    void feed(Block&& b);
    // No more bands: places what waits and closes the last page.
    void finish();
    // The lowest row a waiting band (or the next page footer) still reads.
    int keepFrom() const;

private:
    void placeReady(bool all);
    bool ready();
    // Measures the kept heading at the front with the waiting bands not measured yet.
    void measureKeep();
    void place(Block b);
    void newPage(int row, bool repeatGroups);
    void closePage();
    void put(Block& b, bool flow);
    double remaining() const { return m_bottom - m_y; }
    // The room of a page below its page header.
    double freshRoom() const
    {
        const double header = m_pageHeader && m_pageHeader->visible ? m_pageHeader->height : 0;
        return m_bottom - m_layout.margins.top() - header;
    }
    double x0(bool flow) const { return m_layout.margins.left() + (flow ? m_column * m_columnWidth : 0); }
    bool nextColumn();
    // The height the kept heading at the front needs with what it is kept with, as far as measured.
    double keepNeed();
    // The last detail of the column and the footers after it, taken off the page to go on with a footer.
    std::vector<Block> takeTrail(const Block& footer);
    // Whether some of a band fits in what is left of the page: one taller than a page starts there.
    bool startsHere(const Block& b) const
    {
        return std::any_of(b.items.begin(), b.items.end(), [room = remaining()](const ReportItem& item) {
            return item.rect.bottom() <= room + 0.5;
        });
    }
    bool flows(const Block& b) const
    {
        return m_layout.columns > 1 && b.section &&
               (b.section->kind == SectionKind::GroupHeader || b.section->kind == SectionKind::Detail ||
                b.section->kind == SectionKind::GroupFooter);
    }

    ReportLayout& m_layout;
    ReportDocument& m_doc;
    Formatter m_format;
    ReportSection* m_pageHeader;
    ReportSection* m_pageFooter;
    std::vector<ReportSection*> m_groupHeaders;

    std::optional<Block> m_reportHeader; // printed at the top of the first page
    std::deque<Block> m_waiting;         // bands formatted and not placed yet, in print order
    // The keep of the heading at the front of m_waiting as measured so far: the bands measured (the
    // heading's own first), their height, and whether the heading's place is decided.
    struct KeepMeasure
    {
        size_t measured = 0;
        double need = 0;
        bool decided = false;
    };
    KeepMeasure m_keep;
    bool m_started = false;
    bool m_finished = false;
    std::optional<ReportPage> m_page;
    double m_bottom = 0;
    double m_y = 0;
    double m_columnTop = 0;
    double m_columnWidth = 0;
    double m_flowBottom = 0; // the lowest point reached in any column of the page
    int m_column = 0;
    bool m_body = false;     // the page holds more than its page header and group headers
    bool m_anything = false; // something was placed after the page's header and repeated headers
    bool m_content = false;  // the page holds a band other than the report header and headings
    bool m_pendingBreak = false;
    std::vector<int> m_open; // open groups' levels, outermost first
    // The last detail placed whole in the column and the footers placed after it: where their items
    // start on the page, and where they were put.
    struct Placed
    {
        size_t first = 0;
        double dx = 0;
        double y = 0;
        double height = 0;
        bool flow = false;
        const ReportSection* section = nullptr;
    };
    std::vector<Placed> m_trail;
    bool m_columnContent = false;     // the column holds a band other than the headers and headings
    bool m_contentAboveTrail = false; // the column holds content above the trail's detail
    int m_lastRow = -1;
    bool m_lastAtEnd = false;
};

void ReportEngine::Pager::feed(Block&& b)
{
    if (!m_started && !m_reportHeader && m_waiting.empty() && b.section->kind == SectionKind::ReportHeader) {
        m_reportHeader = std::move(b);
        return;
    }
    m_waiting.push_back(std::move(b));
    placeReady(false);
}

void ReportEngine::Pager::finish()
{
    m_finished = true;
    placeReady(true);
    if (!m_started)
        newPage(-1, false);
    closePage();
    m_doc.finish();
}

int ReportEngine::Pager::keepFrom() const
{
    // Bands come in the order of their rows: the first waiting band with a row has the lowest.
    int row = m_lastRow >= 0 ? m_lastRow : INT_MAX;
    for (const Block& b : m_waiting)
        if (b.row >= 0)
            return std::min(row, b.row);
    return row;
}

// Whether the first waiting band's place can be decided: a kept heading needs what it is kept with.
bool ReportEngine::Pager::ready()
{
    const Block& b = m_waiting.front();
    if (m_finished || b.section->kind != SectionKind::GroupHeader || b.keep == Keep::None)
        return true;
    measureKeep();
    return m_keep.decided;
}

void ReportEngine::Pager::measureKeep()
{
    const Block& b = m_waiting.front();
    if (m_keep.measured == 0) {
        m_keep.need = b.height;
        m_keep.measured = 1;
    }
    // Past a page's height (whatever the page header leaves) the group fits no page: no need to wait on.
    const double page = m_bottom - m_layout.margins.top();
    while (!m_keep.decided && m_keep.measured < m_waiting.size()) {
        const Block& next = m_waiting[m_keep.measured++];
        const SectionKind kind = next.section->kind;
        if (b.keep == Keep::FirstDetail) {
            if (kind == SectionKind::GroupHeader || kind == SectionKind::Detail)
                m_keep.need += next.height;
            m_keep.decided = kind != SectionKind::GroupHeader;
        } else if ((kind == SectionKind::GroupHeader && next.level <= b.level) ||
                   kind == SectionKind::ReportFooter) {
            m_keep.decided = true;
        } else {
            m_keep.need += next.height;
            m_keep.decided = kind == SectionKind::GroupFooter && next.level == b.level;
        }
        if (m_keep.need > page)
            m_keep.decided = true;
    }
}

void ReportEngine::Pager::placeReady(bool all)
{
    while (!m_waiting.empty() && (all || ready())) {
        if (!m_started) {
            m_started = true;
            newPage(m_waiting.front().row, false);
        }
        Block b = std::move(m_waiting.front());
        // The heading's keep is measured with what follows it still waiting.
        const bool keptHeading = b.section->kind == SectionKind::GroupHeader && b.keep != Keep::None;
        const double need = keptHeading ? keepNeed() : 0;
        m_waiting.pop_front();
        m_keep = {};
        if (keptHeading)
            b.keepNeed = need;
        place(std::move(b));
    }
}

void ReportEngine::Pager::closePage()
{
    if (!m_page)
        return;
    m_layout.m_pageNumber = m_doc.pageCount() + 1;
    if (auto footer = m_format(m_pageFooter, m_lastRow, m_lastAtEnd, -1)) {
        const double top = m_doc.pageSize.height() - m_layout.margins.bottom() - m_pageFooter->height;
        for (ReportItem& item : footer->items) {
            moveItem(item, m_layout.margins.left(), top);
            m_page->items.push_back(std::move(item));
        }
    }
    m_doc.addPage(std::move(*m_page));
    m_page.reset();
}

void ReportEngine::Pager::newPage(int row, bool repeatGroups)
{
    closePage();
    m_page.emplace();
    m_layout.m_pageNumber = m_doc.pageCount() + 1;
    m_y = m_layout.margins.top();
    m_column = 0;
    m_body = false;
    m_content = false;
    m_columnContent = false;
    m_trail.clear();
    if (m_reportHeader && m_doc.pageCount() == 0) {
        put(*m_reportHeader, false);
        m_reportHeader.reset();
        m_body = true;
    }
    if (auto header = m_format(m_pageHeader, row, false, -1))
        put(*header, false);
    m_columnTop = m_y;
    m_flowBottom = m_y;
    if (repeatGroups) {
        for (int level : m_open) {
            ReportSection* section = m_groupHeaders[level];
            if (!section->repeat)
                continue;
            if (auto again = m_format(section, row, false, level))
                put(*again, flows(*again));
        }
    }
    m_anything = false;
}

bool ReportEngine::Pager::nextColumn()
{
    if (m_column + 1 >= m_layout.columns)
        return false;
    ++m_column;
    m_y = m_columnTop;
    m_anything = false;
    m_columnContent = false;
    m_trail.clear();
    return true;
}

void ReportEngine::Pager::put(Block& b, bool flow)
{
    const double dx = x0(flow);
    for (ReportItem& item : b.items) {
        moveItem(item, dx, m_y);
        m_page->items.push_back(std::move(item));
    }
    b.items.clear();
    m_y += b.height;
    if (flow)
        m_flowBottom = std::max(m_flowBottom, m_y);
}

double ReportEngine::Pager::keepNeed()
{
    measureKeep();
    return m_keep.need;
}

std::vector<Block> ReportEngine::Pager::takeTrail(const Block& footer)
{
    std::vector<Block> taken;
    const SectionKind kind = footer.section->kind;
    if ((kind != SectionKind::GroupFooter && kind != SectionKind::ReportFooter) || footer.items.empty() ||
        m_trail.empty() || !m_contentAboveTrail)
        return taken;
    double height = footer.height;
    for (const Placed& p : m_trail)
        height += p.height;
    if (height > freshRoom())
        return taken;
    std::vector<ReportItem>& items = m_page->items;
    for (size_t k = 0; k < m_trail.size(); ++k) {
        const Placed& p = m_trail[k];
        const size_t end = k + 1 < m_trail.size() ? m_trail[k + 1].first : items.size();
        Block b;
        b.section = p.section;
        b.height = p.height;
        for (size_t i = p.first; i < end; ++i) {
            moveItem(items[i], -p.dx, -p.y);
            b.items.push_back(std::move(items[i]));
        }
        taken.push_back(std::move(b));
    }
    items.erase(items.begin() + std::ptrdiff_t(m_trail.front().first), items.end());
    m_y = m_trail.front().y;
    m_trail.clear();
    return taken;
}

void ReportEngine::Pager::place(Block b)
{
    const SectionKind kind = b.section->kind;
    const bool flow = flows(b);
    m_lastRow = b.row;
    m_lastAtEnd = b.atEnd;
    // A band across the page goes under the lowest column.
    if (!flow && m_layout.columns > 1)
        m_y = std::max(m_y, m_flowBottom);
    // An empty footer never starts a page of its own; a group footer still closes its group.
    const bool emptyFooter =
        (kind == SectionKind::ReportFooter || kind == SectionKind::GroupFooter) && b.items.empty();
    if (emptyFooter && (m_pendingBreak || b.height > remaining())) {
        if (kind == SectionKind::GroupFooter) {
            while (!m_open.empty() && m_open.back() >= b.level)
                m_open.pop_back();
            if (b.newPage == NewPage::After)
                m_pendingBreak = true;
        }
        return;
    }
    // A footer's own group stays open until the footer is placed: a footer pushed to a new page brings
    // its group's heading.
    if (kind == SectionKind::GroupHeader || kind == SectionKind::GroupFooter) {
        const int keep = kind == SectionKind::GroupFooter ? b.level : b.level - 1;
        while (!m_open.empty() && m_open.back() > keep)
            m_open.pop_back();
    } else if (kind == SectionKind::ReportFooter) {
        m_open.clear();
    }

    if (m_pendingBreak || (b.newPage == NewPage::Before && m_body))
        newPage(b.row, true);
    m_pendingBreak = false;

    // A page that holds nothing but headings keeps what they introduce: it starts here and goes on
    // over the next page rather than leave headings alone on a page.
    if (kind == SectionKind::GroupHeader && b.keep != Keep::None && m_anything && m_content) {
        // What would not fit on a fresh page either goes on here rather than leave a page all but empty.
        const double need = b.keepNeed;
        if (need > remaining() && need <= freshRoom() && !(flow && nextColumn()))
            newPage(b.row, true);
    }
    if (b.height > remaining() && m_anything && (m_content || kind == SectionKind::GroupHeader) &&
        !(b.height > freshRoom() && startsHere(b))) {
        // A footer does not go on alone: the last row of its page goes on with it.
        std::vector<Block> trail = takeTrail(b);
        if (!(flow && nextColumn()))
            newPage(b.row, true);
        for (Block& t : trail) {
            put(t, flows(t));
            m_anything = m_body = m_content = m_columnContent = true;
        }
    }
    // A band taller than what is left of a fresh page goes on over the next pages.
    const bool split = b.height > remaining();
    while (b.height > remaining()) {
        const double room = remaining();
        std::vector<ReportItem> here, rest;
        for (ReportItem& item : b.items)
            (item.rect.bottom() <= room + 0.5 ? here : rest).push_back(std::move(item));
        double cut = room;
        if (!rest.empty() && !here.empty()) {
            cut = rest.front().rect.top();
            for (const ReportItem& item : rest)
                cut = std::min(cut, item.rect.top());
            cut = std::max(cut, 1.0);
        }
        Block part = b;
        part.items = std::move(here);
        part.height = room;
        put(part, flow);
        for (ReportItem& item : rest)
            moveItem(item, 0, -cut);
        b.items = std::move(rest);
        b.height -= cut;
        if (!(flow && nextColumn()))
            newPage(b.row, true);
    }
    const int level = b.level;
    const Placed placed{m_page->items.size(), x0(flow), m_y, b.height, flow, b.section};
    const bool contentAbove = m_columnContent;
    put(b, flow);
    m_anything = true;
    if (kind == SectionKind::Detail && !split) {
        m_trail = {placed};
        m_contentAboveTrail = contentAbove;
    } else if (kind == SectionKind::GroupFooter && !split && !m_trail.empty()) {
        m_trail.push_back(placed);
    } else {
        m_trail.clear();
    }
    if (kind == SectionKind::GroupHeader) {
        m_open.push_back(level);
    } else {
        m_body = true;
        m_content = m_columnContent = true;
        if (kind == SectionKind::GroupFooter)
            while (!m_open.empty() && m_open.back() >= level)
                m_open.pop_back();
    }
    if (b.newPage == NewPage::After)
        m_pendingBreak = true;
}

void ReportEngine::run(ReportLayout& layout)
{
    layout.m_document = ReportDocument{};
    layout.m_pageNumber = 0;
    layout.m_cancelled = false;
    layout.m_failure.clear();
    // The memory the run took and left free goes back to the system when it ends, however it ends (the
    // program's allocator keeps a large free top for the pages' drawing).
    const auto giveBack = qScopeGuard([] { giveBackFreeMemory(); });
    const ReportRowReader::RunScope reads;
    Runner runner(layout);
    auto formatter = [&runner](ReportSection* s, int row, bool atEnd, int level) {
        return runner.format(s, row, atEnd, level);
    };
    Pager pager(layout, layout.m_document, formatter, runner.pageHeader(), runner.pageFooter(),
                runner.groupHeaders());
    const bool formatted = runner.formatAll(
        true, [&pager](Block&& b) { pager.feed(std::move(b)); }, [&pager] { return pager.keepFrom(); });
    // However the run ends, its rows go now, not when the viewer of its pages closes.
    const auto letGo = qScopeGuard([&layout] { letGoOfRows(layout); });
    if (!formatted) {
        // Nothing to show: no pages, and the spool goes with the document; a read still going stops.
        layout.m_data.stop();
        layout.m_document = ReportDocument{};
        return;
    }
    pager.finish();
    if (layout.m_document.failed()) {
        layout.m_failure = layout.m_document.failure();
        layout.m_document = ReportDocument{};
        return;
    }
    if (layout.reportEnd)
        layout.reportEnd();
}
