#include "reports/ReportEngine.h"

#include "reports/ReportLayout.h"
#include "reports/ReportText.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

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
};

void alignText(ReportItem& item)
{
    const double w = ReportText::width(item.font, item.text);
    switch (item.align) {
    case ReportAlign::Left:
        item.x = item.rect.left();
        break;
    case ReportAlign::Right:
        item.x = item.rect.right() - w;
        break;
    case ReportAlign::Center:
        item.x = item.rect.left() + (item.rect.width() - w) / 2;
        break;
    }
}

void moveItem(ReportItem& item, double dx, double dy)
{
    item.rect.translate(dx, dy);
    item.line.translate(dx, dy);
    item.x += dx;
    item.baseline += dy;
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

    // Every band instance but the page headers and footers, in print order; nothing when the layout
    // unloaded itself at report start.
    std::optional<std::vector<Block>> formatAll(bool raiseReportEvents);
    // A sub-report's bands stacked without pages.
    double stack(std::vector<Block>& blocks, std::vector<ReportItem>& out, double dx, double dy);
    std::optional<Block> format(ReportSection* section, int row, bool atEnd, int level = -1);

private:
    void itemsOf(const ReportControl& c, Block& block);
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
};

std::optional<Block> ReportEngine::Runner::format(ReportSection* section, int row, bool atEnd, int level)
{
    if (!section || !section->visible)
        return std::nullopt;
    m_layout.m_row = row;
    m_layout.m_atEnd = atEnd;
    for (const auto& c : section->controls()) {
        if (c->summary == Summary::RunningCount) {
            c->text = ReportText::formatValue(m_counts[c.get()], c->format);
        } else if (!c->dataField.isEmpty() && c->summary == Summary::None) {
            const QVariant v = m_layout.field(c->dataField);
            if (c->kind == ControlKind::CheckBox)
                c->checked = v.isValid() && !v.isNull() && v.toDouble() != 0;
            else if (c->kind == ControlKind::Field)
                c->text = ReportText::formatValue(v, c->format);
        }
    }
    const auto handler = m_layout.m_handlers.constFind(section->name.toLower());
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
    for (const auto& c : section->controls())
        if (c->visible)
            itemsOf(*c, block);
    return block;
}

void ReportEngine::Runner::itemsOf(const ReportControl& c, Block& block)
{
    const QRectF r(c.rect);
    switch (c.kind) {
    case ControlKind::Label:
    case ControlKind::Field: {
        const double lh = ReportText::lineHeight(c.font);
        QStringList lines = ReportText::wrap(c.font, c.text, r.width());
        if (!c.canGrow)
            lines = lines.mid(0, std::max(1, int(std::floor(r.height() / lh + 0.01))));
        for (int k = 0; k < lines.size(); ++k) {
            if (lines[k].isEmpty() && c.summary != Summary::PageCount)
                continue;
            ReportItem item;
            item.kind = ReportItem::Text;
            item.rect = QRectF(r.left(), r.top() + k * lh, r.width(), lh);
            item.text = lines[k];
            item.font = c.font;
            item.align = c.align;
            item.baseline = item.rect.top() + ReportText::ascent(c.font);
            item.pageCount = c.summary == Summary::PageCount;
            item.pageCountFormat = c.format;
            alignText(item);
            block.items.push_back(std::move(item));
            if (item.pageCount)
                break;
        }
        if (c.canGrow)
            block.height = std::max(block.height, r.top() + std::max(r.height(), lines.size() * lh));
        break;
    }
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
        c.subReport->m_data.open();
        auto blocks = sub.formatAll(false);
        if (!blocks)
            break;
        const double h = sub.stack(*blocks, block.items, r.left(), r.top());
        block.height = std::max(block.height, r.top() + h);
        break;
    }
    }
}

std::optional<std::vector<Block>> ReportEngine::Runner::formatAll(bool raiseReportEvents)
{
    m_layout.m_data.open();
    const auto& rows = m_layout.m_data.rows().rows;
    const int n = int(rows.size());
    m_layout.m_row = n > 0 ? 0 : -1;
    m_layout.m_atEnd = n == 0;
    if (raiseReportEvents && m_layout.reportStart)
        m_layout.reportStart();
    if (m_layout.m_unloaded)
        return std::nullopt;

    std::vector<Block> blocks;
    auto add = [&blocks](std::optional<Block> b) {
        if (b)
            blocks.push_back(std::move(*b));
    };
    add(format(m_reportHeader, n > 0 ? 0 : -1, n == 0));

    const int groups = int(m_groupHeaders.size());
    std::vector<int> columns;
    for (ReportSection* h : m_groupHeaders)
        columns.push_back(m_layout.m_data.rows().column(h->groupBy));
    std::vector<std::pair<const ReportControl*, int>> counted; // running counts and their column
    for (const auto& s : m_layout.sections())
        for (const auto& c : s->controls())
            if (c->summary == Summary::RunningCount)
                counted.emplace_back(c.get(), m_layout.m_data.rows().column(c->dataField));

    for (int i = 0; i < n; ++i) {
        int changed = groups;
        if (i == 0) {
            changed = 0;
        } else {
            for (int g = 0; g < groups; ++g) {
                const int col = columns[g];
                if (col >= 0 && rows[i].value(col) != rows[i - 1].value(col)) {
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
            const QVariant v = col >= 0 ? rows[i].value(col) : QVariant();
            if (v.isValid() && !v.isNull())
                ++m_counts[control];
        }
        add(format(m_detail, i, false));
    }
    if (n > 0)
        for (int g = groups - 1; g >= 0; --g)
            add(format(footerOf(g), n - 1, true, g));
    add(format(m_reportFooter, n - 1, true));
    return blocks;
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

// Places formatted bands on pages.
class ReportEngine::Pager
{
public:
    Pager(ReportLayout& layout, std::vector<Block>& blocks, ReportDocument& doc,
          std::function<std::optional<Block>(ReportSection*, int, bool, int)> formatter,
          ReportSection* pageHeader, ReportSection* pageFooter, std::vector<ReportSection*> groupHeaders)
        : m_layout(layout), m_blocks(blocks), m_doc(doc), m_format(std::move(formatter)),
          m_pageHeader(pageHeader), m_pageFooter(pageFooter), m_groupHeaders(std::move(groupHeaders))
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

    void run();

private:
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
    double keepNeed(size_t index) const;
    bool flows(const Block& b) const
    {
        return m_layout.columns > 1 && b.section &&
               (b.section->kind == SectionKind::GroupHeader || b.section->kind == SectionKind::Detail ||
                b.section->kind == SectionKind::GroupFooter);
    }

    ReportLayout& m_layout;
    std::vector<Block>& m_blocks;
    ReportDocument& m_doc;
    std::function<std::optional<Block>(ReportSection*, int, bool, int)> m_format;
    ReportSection* m_pageHeader;
    ReportSection* m_pageFooter;
    std::vector<ReportSection*> m_groupHeaders;

    std::optional<ReportPage> m_page;
    double m_bottom = 0;
    double m_y = 0;
    double m_columnTop = 0;
    double m_columnWidth = 0;
    double m_flowBottom = 0; // the lowest point reached in any column of the page
    int m_column = 0;
    bool m_body = false;     // the page holds more than its page header and group headers
    bool m_anything = false; // something was placed after the page's header and repeated headers
    std::vector<int> m_open; // open groups' header block indices, outermost first
    int m_lastRow = -1;
    bool m_lastAtEnd = false;
};

void ReportEngine::Pager::closePage()
{
    if (!m_page)
        return;
    m_layout.m_pageNumber = int(m_doc.pages.size()) + 1;
    if (auto footer = m_format(m_pageFooter, m_lastRow, m_lastAtEnd, -1)) {
        const double top = m_doc.pageSize.height() - m_layout.margins.bottom() - m_pageFooter->height;
        for (ReportItem& item : footer->items) {
            moveItem(item, m_layout.margins.left(), top);
            m_page->items.push_back(std::move(item));
        }
    }
    m_doc.pages.push_back(std::move(*m_page));
    m_page.reset();
}

void ReportEngine::Pager::newPage(int row, bool repeatGroups)
{
    closePage();
    m_page.emplace();
    m_layout.m_pageNumber = int(m_doc.pages.size()) + 1;
    m_y = m_layout.margins.top();
    m_column = 0;
    m_body = false;
    if (m_doc.pages.empty() && !m_blocks.empty() && m_blocks.front().section &&
        m_blocks.front().section->kind == SectionKind::ReportHeader) {
        put(m_blocks.front(), false);
        m_body = true;
    }
    if (auto header = m_format(m_pageHeader, row, false, -1))
        put(*header, false);
    m_columnTop = m_y;
    m_flowBottom = m_y;
    if (repeatGroups) {
        for (int index : m_open) {
            const Block& open = m_blocks[index];
            ReportSection* section = m_groupHeaders[open.level];
            if (!section->repeat)
                continue;
            if (auto again = m_format(section, row, false, open.level))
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
    return true;
}

void ReportEngine::Pager::put(Block& b, bool flow)
{
    const double dx = x0(flow);
    for (ReportItem& item : b.items) {
        moveItem(item, dx, m_y);
        m_page->items.push_back(item);
    }
    m_y += b.height;
    if (flow)
        m_flowBottom = std::max(m_flowBottom, m_y);
}

double ReportEngine::Pager::keepNeed(size_t index) const
{
    const Block& b = m_blocks[index];
    double need = b.height;
    if (b.keep == Keep::FirstDetail) {
        size_t k = index + 1;
        while (k < m_blocks.size() && m_blocks[k].section->kind == SectionKind::GroupHeader)
            need += m_blocks[k++].height;
        if (k < m_blocks.size() && m_blocks[k].section->kind == SectionKind::Detail)
            need += m_blocks[k].height;
    } else if (b.keep == Keep::WholeGroup) {
        for (size_t k = index + 1; k < m_blocks.size(); ++k) {
            const Block& next = m_blocks[k];
            const SectionKind kind = next.section->kind;
            if (kind == SectionKind::GroupHeader && next.level <= b.level)
                break;
            if (kind == SectionKind::ReportFooter)
                break;
            need += next.height;
            if (kind == SectionKind::GroupFooter && next.level == b.level)
                break;
        }
    }
    return need;
}

void ReportEngine::Pager::run()
{
    size_t first = 0;
    if (!m_blocks.empty() && m_blocks.front().section->kind == SectionKind::ReportHeader)
        first = 1;
    newPage(m_blocks.size() > first ? m_blocks[first].row : -1, false);
    bool pendingBreak = false;
    for (size_t i = first; i < m_blocks.size(); ++i) {
        Block& b = m_blocks[i];
        const SectionKind kind = b.section->kind;
        const bool flow = flows(b);
        m_lastRow = b.row;
        m_lastAtEnd = b.atEnd;
        // An empty report footer never starts a page of its own.
        const bool emptyTail = kind == SectionKind::ReportFooter && b.items.empty();
        if (emptyTail && (pendingBreak || b.height > remaining()))
            continue;
        if (kind == SectionKind::GroupHeader || kind == SectionKind::GroupFooter) {
            while (!m_open.empty() && m_blocks[m_open.back()].level >= b.level)
                m_open.pop_back();
        } else if (kind == SectionKind::ReportFooter) {
            m_open.clear();
        }
        if (!flow && m_layout.columns > 1)
            m_y = std::max(m_y, m_flowBottom);

        if (pendingBreak || (b.newPage == NewPage::Before && m_body))
            newPage(b.row, true);
        pendingBreak = false;

        if (kind == SectionKind::GroupHeader && b.keep != Keep::None && m_anything) {
            // What would not fit on a fresh page either goes on here rather than leave a page all but empty.
            const double need = keepNeed(i);
            if (need > remaining() && need <= freshRoom() && !(flow && nextColumn()))
                newPage(b.row, true);
        }
        if (b.height > remaining() && m_anything) {
            if (!(flow && nextColumn()))
                newPage(b.row, true);
        }
        // A band taller than what is left of a fresh page goes on over the next pages.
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
        put(b, flow);
        m_anything = true;
        if (kind == SectionKind::GroupHeader)
            m_open.push_back(int(i));
        else
            m_body = true;
        if (b.newPage == NewPage::After)
            pendingBreak = true;
    }
    closePage();

    const qlonglong total = qlonglong(m_doc.pages.size());
    for (ReportPage& page : m_doc.pages)
        for (ReportItem& item : page.items)
            if (item.pageCount) {
                item.text = ReportText::formatValue(total, item.pageCountFormat);
                alignText(item);
            }
}

void ReportEngine::run(ReportLayout& layout)
{
    layout.m_document = ReportDocument{};
    layout.m_pageNumber = 0;
    Runner runner(layout);
    auto blocks = runner.formatAll(true);
    if (!blocks)
        return;
    std::vector<ReportSection*> headers;
    ReportSection* pageHeader = nullptr;
    ReportSection* pageFooter = nullptr;
    for (const auto& s : layout.sections()) {
        if (s->kind == SectionKind::GroupHeader)
            headers.push_back(s.get());
        else if (s->kind == SectionKind::PageHeader)
            pageHeader = s.get();
        else if (s->kind == SectionKind::PageFooter)
            pageFooter = s.get();
    }
    auto formatter = [&runner](ReportSection* s, int row, bool atEnd, int level) {
        return runner.format(s, row, atEnd, level);
    };
    Pager pager(layout, *blocks, layout.m_document, formatter, pageHeader, pageFooter, headers);
    pager.run();
    if (layout.reportEnd)
        layout.reportEnd();
}
