/*
 * Wraps one widget behind a single set of control operations: read-only state, enabled state, back
 * colour, tab stop, text, list index, check state and focus. The constructor splits the object
 * name into a name and an index and fixes a kind. Each accessor then picks its branch by casting
 * the widget, or by that kind. The widget is held by a guarded pointer. Once it is gone, the
 * readers return nullopt, false, empty or -1, and the setters return false.
 */
#include "framework/ui/WidgetControl.h"

#include "common/ColorRef.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>

namespace {
// Dynamic property that keeps the last colour setBackColor() wrote, so backColor() returns exactly
// that value rather than one read back from the palette.
const char* const kBackColor = "marvolanBackColor";

// Index of a property the widget both has and can write, else -1. A widget without a writable
// readOnly property therefore reports nullopt and refuses setReadOnly.
int writableProperty(const QWidget* w, const char* name)
{
    const int i = w->metaObject()->indexOfProperty(name);
    if (i < 0 || !w->metaObject()->property(i).isWritable())
        return -1;
    return i;
}
} // namespace

WidgetControl::WidgetControl(QWidget* widget) : m_widget(widget)
{
    splitName(widget->objectName(), &m_name, &m_index);
    m_kind = kindOf(widget);
}

void WidgetControl::splitName(const QString& objectName, QString* name, int* index)
{
    // The greedy first group keeps inner underscores: "txtLine_a_12" gives "txtLine_a" and 12.
    // "txtLine" or "txtLine_" matches nothing and gives index -1. Digits too long for an int make
    // toInt() return 0.
    static const QRegularExpression re(R"(^(.+)_(\d+)$)");
    const auto m = re.match(objectName);
    if (m.hasMatch()) {
        *name = m.captured(1);
        *index = m.captured(2).toInt();
    } else {
        *name = objectName;
        *index = -1;
    }
}

ControlKind WidgetControl::kindOf(const QWidget* w)
{
    // A declared controlKind property wins over the widget's class; it is the only way to get
    // DriveListBox, which no Qt class maps to.
    const QString declared = w->property("controlKind").toString();
    if (declared == "DriveListBox")
        return ControlKind::DriveListBox;
    if (declared == "Other")
        return ControlKind::Other;
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
        qobject_cast<const QPlainTextEdit*>(w))
        return ControlKind::TextBox;
    if (qobject_cast<const QComboBox*>(w))
        return ControlKind::ComboBox;
    if (qobject_cast<const QListWidget*>(w))
        return ControlKind::ListBox;
    if (qobject_cast<const QCheckBox*>(w))
        return ControlKind::CheckBox;
    if (qobject_cast<const QRadioButton*>(w))
        return ControlKind::OptionButton;
    if (qobject_cast<const QPushButton*>(w) || qobject_cast<const QToolButton*>(w))
        return ControlKind::CommandButton;
    if (qobject_cast<const QGroupBox*>(w))
        return ControlKind::Frame;
    if (qobject_cast<const QTabWidget*>(w))
        return ControlKind::TabControl;
    return ControlKind::Other;
}

std::optional<bool> WidgetControl::readOnly() const
{
    if (!m_widget)
        return std::nullopt;
    const int i = writableProperty(m_widget, "readOnly");
    if (i < 0)
        return std::nullopt;
    return m_widget->metaObject()->property(i).read(m_widget).toBool();
}

bool WidgetControl::setReadOnly(bool on)
{
    if (!m_widget)
        return false;
    const int i = writableProperty(m_widget, "readOnly");
    if (i < 0)
        return false;
    return m_widget->metaObject()->property(i).write(m_widget, on);
}

bool WidgetControl::setEnabled(bool on)
{
    if (!m_widget)
        return false;
    m_widget->setEnabled(on);
    return true;
}

std::optional<long> WidgetControl::backColor() const
{
    if (!m_widget)
        return std::nullopt;
    // A colour painted through setBackColor() is reported as stored, for every kind.
    const QVariant painted = m_widget->property(kBackColor);
    if (painted.isValid())
        return static_cast<long>(painted.toLongLong());
    // Unpainted, only the text-entry and list kinds report their palette's Base colour; the others
    // have no back colour to report.
    if (m_kind != ControlKind::TextBox && m_kind != ControlKind::ComboBox && m_kind != ControlKind::ListBox &&
        m_kind != ControlKind::DriveListBox)
        return std::nullopt;
    return ColorRef::fromColor(m_widget->palette().color(QPalette::Active, QPalette::Base));
}

bool WidgetControl::setBackColor(long bgr)
{
    if (!m_widget)
        return false;
    const QColor colour = ColorRef::toColor(bgr);
    QPalette pal = m_widget->palette();
    // Every colour group: a control inside a disabled frame still shows the colour its rule gave it.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, colour);
        // A non-editable combo paints its face with the Button role, so it takes the colour too.
        if (m_kind == ControlKind::ComboBox)
            pal.setColor(group, QPalette::Button, colour);
        pal.setColor(group, QPalette::Text, pal.color(QPalette::Active, QPalette::Text));
    }
    m_widget->setPalette(pal);
    m_widget->setProperty(kBackColor, static_cast<qlonglong>(bgr));
    return true;
}

std::optional<bool> WidgetControl::tabStop() const
{
    if (!m_widget)
        return std::nullopt;
    // Only the TabFocus bit counts: a widget that takes the focus by click alone is no tab stop.
    return (m_widget->focusPolicy() & Qt::TabFocus) != 0;
}

bool WidgetControl::setTabStop(bool on)
{
    if (!m_widget)
        return false;
    const Qt::FocusPolicy policy = m_widget->focusPolicy();
    // A widget that takes no focus is left as it is and still reports success.
    if (policy == Qt::NoFocus)
        return true; // labels and frames never take the focus
    // Only the TabFocus bit changes: StrongFocus (0xB) turned off becomes 0xA, still focusable by
    // click, and turned on again it returns to 0xB.
    if (on)
        m_widget->setFocusPolicy(static_cast<Qt::FocusPolicy>(policy | Qt::TabFocus));
    else
        m_widget->setFocusPolicy(static_cast<Qt::FocusPolicy>(policy & ~Qt::TabFocus));
    return true;
}

bool WidgetControl::setMaxLength(int length)
{
    // Only a single-line edit has a length limit; a null widget casts to null and also returns
    // false.
    auto* edit = qobject_cast<QLineEdit*>(m_widget.data());
    if (!edit)
        return false;
    edit->setMaxLength(length);
    return true;
}

bool WidgetControl::setHelpContextId(int id)
{
    if (!m_widget)
        return false;
    // Stored as a dynamic property for whatever code reads help context ids off the widget.
    m_widget->setProperty("helpContextId", id);
    return true;
}

std::optional<QString> WidgetControl::toolTip() const
{
    if (!m_widget)
        return std::nullopt;
    return m_widget->toolTip();
}

bool WidgetControl::setToolTip(const QString& tip)
{
    if (!m_widget)
        return false;
    m_widget->setToolTip(tip);
    return true;
}

bool WidgetControl::visible() const
{
    if (!m_widget)
        return false;
    // Only the control's own flag counts: a control on a tab page in the background, or in a window not
    // shown yet, is still a visible field of the record.
    return !(m_widget->testAttribute(Qt::WA_WState_ExplicitShowHide) &&
             m_widget->testAttribute(Qt::WA_WState_Hidden));
}

QString WidgetControl::text() const
{
    QWidget* w = m_widget;
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* e = qobject_cast<QTextEdit*>(w))
        return e->toPlainText();
    if (auto* e = qobject_cast<QPlainTextEdit*>(w))
        return e->toPlainText();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentIndex() < 0 && !c->isEditable() ? QString() : c->currentText();
    if (auto* l = qobject_cast<QListWidget*>(w))
        return l->currentItem() && l->currentItem()->isSelected() ? l->currentItem()->text() : QString();
    return {};
}

bool WidgetControl::setText(const QString& text)
{
    QWidget* w = m_widget;
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(text);
        return true;
    }
    if (auto* e = qobject_cast<QTextEdit*>(w)) {
        e->setPlainText(text);
        return true;
    }
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
        e->setPlainText(text);
        return true;
    }
    if (auto* l = qobject_cast<QListWidget*>(w)) {
        // Empty text, or text that matches no item exactly, clears both the selection and the
        // current row, so text() then reads empty.
        const auto found = text.isEmpty() ? QList<QListWidgetItem*>() : l->findItems(text, Qt::MatchExactly);
        if (found.isEmpty()) {
            l->clearSelection();
            l->setCurrentRow(-1);
        } else {
            l->setCurrentItem(found.first());
        }
        return true;
    }
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        if (c->isEditable())
            c->setEditText(text);
        else
            c->setCurrentIndex(c->findText(text));
        return true;
    }
    // Buttons, frames and other kinds have no text to set.
    return false;
}

int WidgetControl::listIndex() const
{
    QWidget* w = m_widget;
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentIndex();
    if (auto* l = qobject_cast<QListWidget*>(w))
        return l->currentItem() && l->currentItem()->isSelected() ? l->currentRow() : -1;
    return -1;
}

bool WidgetControl::setListIndex(int index)
{
    QWidget* w = m_widget;
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        // The index goes through unchecked; Qt treats an index out of range as no item.
        c->setCurrentIndex(index);
        return true;
    }
    if (auto* l = qobject_cast<QListWidget*>(w)) {
        // A negative index clears the list's selection and current row, the same state that
        // setText("") leaves.
        if (index < 0) {
            l->clearSelection();
            l->setCurrentRow(-1);
        } else {
            l->setCurrentRow(index);
        }
        return true;
    }
    return false;
}

bool WidgetControl::isChecked() const
{
    auto* b = qobject_cast<QAbstractButton*>(m_widget.data());
    // A button that is not checkable reads as unchecked.
    return b && b->isCheckable() && b->isChecked();
}

bool WidgetControl::setChecked(bool on)
{
    auto* b = qobject_cast<QAbstractButton*>(m_widget.data());
    if (!b || !b->isCheckable())
        return false;
    // An option button of a group refuses to be unset while exclusive.
    const bool exclusive = b->autoExclusive();
    // Exclusivity is lifted for the one call and restored after it, so clearing every option of a
    // group leaves the group's rule in place.
    if (!on && exclusive)
        b->setAutoExclusive(false);
    b->setChecked(on);
    if (!on && exclusive)
        b->setAutoExclusive(true);
    return true;
}

bool WidgetControl::setFocus()
{
    // Disabled, hidden (here by isVisible(), unlike visible()) or no-focus widgets are refused
    // with false rather than handed the focus.
    if (!m_widget || !m_widget->isEnabled() || !m_widget->isVisible() ||
        m_widget->focusPolicy() == Qt::NoFocus)
        return false;
    m_widget->setFocus(Qt::OtherFocusReason);
    return true;
}
