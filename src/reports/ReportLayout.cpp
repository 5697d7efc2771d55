/*
 * Layouts are built here and named things are looked up while a run is going. Sections own their
 * controls through unique_ptr, so a control keeps its address as more are added. control()
 * searches an index of controls sorted by a case-folded hash of their names, and rebuilds it
 * whenever the total control count differs from the last build. field() keeps the column positions
 * it has found in a similar sorted cache. run() hands the layout to the engine once; later calls
 * only report how that run ended.
 */
#include "reports/ReportLayout.h"

#include "reports/ReportEngine.h"

#include <algorithm>
#include <type_traits>

namespace {

// A hash of a name that ignores the case of its letters, made without copying it (event code names
// controls and columns by literals, per row); false when the name holds other than plain ASCII, whose
// case the hash cannot follow.
bool nameHash(QAnyStringView name, size_t& hash)
{
    // Each character is XORed into the hash and then multiplied. Returning false from the lambda
    // leaves the caller's hash unchanged.
    return name.visit([&hash](auto text) {
        size_t h = 1469598103934665603ull;
        for (const auto ch : text) {
            char16_t c;
            // visit() gives QChar for UTF-16 views and plain chars for Latin-1 and UTF-8. The
            // unsigned cast keeps bytes of 0x80 and up from turning negative, so the check below
            // still catches them.
            if constexpr (std::is_same_v<std::decay_t<decltype(ch)>, QChar>)
                c = ch.unicode();
            else
                c = static_cast<unsigned char>(ch);
            if (c >= 0x80)
                return false;
            // Only A to Z are folded, so "TxtDate" and "txtdate" hash the same, matching the
            // case-insensitive compare in sameName().
            if (c >= 'A' && c <= 'Z')
                c += 'a' - 'A';
            h = (h ^ c) * 1099511628211ull;
        }
        hash = h;
        return true;
    });
}

bool sameName(QAnyStringView a, QAnyStringView b)
{
    // Confirms a hash match, because different names can share a hash.
    return QAnyStringView::compare(a, b, Qt::CaseInsensitive) == 0;
}

} // namespace

ReportSection::ReportSection(SectionKind k, QString n, int h) : name(std::move(n)), kind(k), height(h) {}

ReportControl& ReportSection::add(ControlKind kind, const QString& name, QRect rect)
{
    // The heap allocation keeps each control at a fixed address, so returned references and the
    // layout's index pointers survive later growth of the vector.
    auto control = std::make_unique<ReportControl>();
    control->kind = kind;
    control->name = name;
    control->rect = rect;
    m_controls.push_back(std::move(control));
    return *m_controls.back();
}

ReportControl& ReportSection::addLabel(const QString& name, QRect rect, const QString& caption)
{
    ReportControl& c = add(ControlKind::Label, name, rect);
    c.text = caption;
    return c;
}

ReportControl& ReportSection::addField(const QString& name, QRect rect, const QString& dataField)
{
    ReportControl& c = add(ControlKind::Field, name, rect);
    c.dataField = dataField;
    return c;
}

ReportControl& ReportSection::addCheckBox(const QString& name, QRect rect, const QString& dataField)
{
    ReportControl& c = add(ControlKind::CheckBox, name, rect);
    c.dataField = dataField;
    return c;
}

ReportControl& ReportSection::addLine(const QString& name, QLine line)
{
    // Normalizing gives a positive-size box whichever way the line runs, for example from
    // (500,300) to (100,100).
    ReportControl& c = add(ControlKind::Line, name, QRect(line.p1(), line.p2()).normalized());
    c.line = line;
    return c;
}

ReportControl& ReportSection::addImage(const QString& name, QRect rect)
{
    ReportControl& c = add(ControlKind::Image, name, rect);
    c.image.geometry = rect;
    c.image.fitsItself = true;
    c.image.visible = true;
    return c;
}

ReportControl& ReportSection::addSubReport(const QString& name, QRect rect)
{
    return add(ControlKind::SubReport, name, rect);
}

ReportControl* ReportSection::control(const QString& name) const
{
    // A linear search where the first match wins, so a duplicate name finds the control added
    // earliest.
    for (const auto& c : m_controls)
        if (c->name.compare(name, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

ReportLayout::ReportLayout(QString name, int printWidth) : m_name(std::move(name)), m_printWidth(printWidth)
{
}

ReportLayout::~ReportLayout() = default;

ReportSection& ReportLayout::addSection(SectionKind kind, const QString& name, int height)
{
    m_sections.push_back(std::make_unique<ReportSection>(kind, name, height));
    return *m_sections.back();
}

ReportSection* ReportLayout::section(const QString& name) const
{
    for (const auto& s : m_sections)
        if (s->name.compare(name, Qt::CaseInsensitive) == 0)
            return s.get();
    return nullptr;
}

void ReportLayout::indexControls() const
{
    size_t count = 0;
    for (const auto& s : m_sections)
        count += s->controls().size();
    // The index is rebuilt only when the control count has changed since the last build. Adding a
    // control after a lookup triggers a rebuild on the next lookup.
    if (count == m_controlsIndexed)
        return;
    m_controlIndex.clear();
    m_otherNames = false;
    for (const auto& s : m_sections)
        for (const auto& c : s->controls()) {
            size_t hash = 0;
            if (nameHash(c->name, hash))
                m_controlIndex.push_back({hash, c.get()});
            else
                m_otherNames = true;
        }
    // A stable sort keeps print order among equal hashes, so duplicate names resolve to the same
    // control the fallback search would find.
    std::stable_sort(m_controlIndex.begin(), m_controlIndex.end(),
                     [](const ControlName& a, const ControlName& b) { return a.hash < b.hash; });
    m_controlsIndexed = count;
}

ReportControl* ReportLayout::control(QAnyStringView name) const
{
    indexControls();
    size_t hash = 0;
    if (!m_otherNames && nameHash(name, hash)) {
        auto it = std::lower_bound(m_controlIndex.begin(), m_controlIndex.end(), hash,
                                   [](const ControlName& e, size_t h) { return e.hash < h; });
        for (; it != m_controlIndex.end() && it->hash == hash; ++it)
            if (sameName(it->control->name, name))
                return it->control;
        // Every control is in the index here, so once the run of equal hashes is used up the name
        // is known to be missing.
        return nullptr;
    }
    const QString n = name.toString();
    for (const auto& s : m_sections)
        if (ReportControl* c = s->control(n))
            return c;
    return nullptr;
}

void ReportLayout::setCaption(QAnyStringView controlName, const QString& text)
{
    // A missing name does nothing.
    if (ReportControl* c = control(controlName)) {
        c->text = text;
        c->filled = true;
    }
}

void ReportLayout::setVisible(QAnyStringView controlName, bool visible)
{
    if (ReportControl* c = control(controlName))
        c->visible = visible;
}

void ReportLayout::onFormat(const QString& sectionName, std::function<void()> handler)
{
    // Keys are lower-cased so a band is matched whatever the case of its name. Registering a
    // second handler for the same band replaces the first.
    m_handlers.insert(sectionName.toLower(), std::move(handler));
}

bool ReportLayout::eof() const
{
    if (!m_data.isOpen())
        return true;
    // eof() is true before the first row is read (m_row < 0) and once the row index is past the
    // data.
    return m_atEnd || m_row < 0 || !m_data.row(m_row);
}

QVariant ReportLayout::field(QAnyStringView column) const
{
    if (!m_data.isOpen() || m_row < 0)
        return {};
    const QVariantList* row = m_data.row(m_row);
    if (!row)
        return {};
    // Columns are found whatever the case of their names.
    int index = -1;
    size_t hash = 0;
    // lower_bound finds the first entry with this hash, and the loop scans that run for the name.
    // On a miss the data is asked once and the answer is inserted at that spot, which keeps the
    // cache sorted. A missing column is cached as -1. Non-ASCII names are never cached.
    if (nameHash(column, hash)) {
        auto it = std::lower_bound(m_columnIndex.begin(), m_columnIndex.end(), hash,
                                   [](const ColumnName& e, size_t h) { return e.hash < h; });
        auto known = it;
        while (known != m_columnIndex.end() && known->hash == hash && !sameName(known->name, column))
            ++known;
        if (known != m_columnIndex.end() && known->hash == hash) {
            index = known->index;
        } else {
            const QString name = column.toString();
            index = m_data.column(name);
            m_columnIndex.insert(it, {hash, name, index});
        }
    } else {
        index = m_data.column(column.toString());
    }
    // An index of -1 gives Null.
    return index >= 0 ? row->value(index) : QVariant();
}

bool ReportLayout::run()
{
    if (!m_ran) {
        m_ran = true;
        // Clears the column cache before the engine runs, so no column position cached earlier is
        // reused.
        m_columnIndex.clear();
        ReportEngine::run(*this);
    }
    return !m_unloaded && !m_cancelled && m_failure.isEmpty();
}
