#include "reports/ReportLayout.h"

#include "reports/ReportEngine.h"

ReportSection::ReportSection(SectionKind k, QString n, int h) : name(std::move(n)), kind(k), height(h) {}

ReportControl& ReportSection::add(ControlKind kind, const QString& name, QRect rect)
{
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

ReportControl* ReportLayout::control(const QString& name) const
{
    for (const auto& s : m_sections)
        if (ReportControl* c = s->control(name))
            return c;
    return nullptr;
}

void ReportLayout::setCaption(const QString& controlName, const QString& text)
{
    if (ReportControl* c = control(controlName)) {
        c->text = text;
        c->filled = true;
    }
}

void ReportLayout::setVisible(const QString& controlName, bool visible)
{
    if (ReportControl* c = control(controlName))
        c->visible = visible;
}

void ReportLayout::onFormat(const QString& sectionName, std::function<void()> handler)
{
    m_handlers.insert(sectionName.toLower(), std::move(handler));
}

bool ReportLayout::eof() const
{
    if (!m_data.isOpen())
        return true;
    return m_atEnd || m_row < 0 || !m_data.row(m_row);
}

QVariant ReportLayout::field(const QString& column) const
{
    if (!m_data.isOpen() || m_row < 0)
        return {};
    const QVariantList* row = m_data.row(m_row);
    if (!row)
        return {};
    auto it = m_columnIndex.constFind(column);
    if (it == m_columnIndex.constEnd())
        it = m_columnIndex.insert(column, m_data.column(column));
    return *it >= 0 ? row->value(*it) : QVariant();
}

bool ReportLayout::run()
{
    if (!m_ran) {
        m_ran = true;
        m_columnIndex.clear();
        ReportEngine::run(*this);
    }
    return !m_unloaded && !m_cancelled && m_failure.isEmpty();
}
