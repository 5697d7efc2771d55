/*
 * Gives the framework's rules a view of one window by walking its widget tree. collect() visits
 * child widgets in pre-order. It keeps named widgets that are not windows and whose names do not
 * start with "qt_", and it does not go into the inner widgets of compound ones. controls() wraps
 * each kept widget in a WidgetControl owned by m_controls. control(), toolbarButton() and
 * menuItem() search the live tree again on every call, and a missing form or member yields null or
 * does nothing.
 */
#include "framework/ui/WidgetForm.h"

#include "common/Services.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCalendarWidget>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>

namespace {
// Widgets whose inner widgets are parts of them, not controls of the window.
bool isCompound(const QWidget* w)
{
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QCalendarWidget*>(w) ||
           qobject_cast<const QToolBar*>(w) || qobject_cast<const QTabBar*>(w) ||
           qobject_cast<const QStatusBar*>(w) || qobject_cast<const QMenuBar*>(w);
}

// A named widget is appended before its own children, so the order follows children() at each
// level. An unnamed widget is not appended, but its children are still searched.
void collect(QWidget* parent, QList<QWidget*>& out)
{
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow())
            continue;
        const QString name = w->objectName();
        // Names starting with "qt_" belong to widgets Qt creates itself.
        if (!name.isEmpty() && !name.startsWith("qt_"))
            out.append(w);
        // A compound widget can itself be a control, but its inner widgets are never visited.
        if (!isCompound(w))
            collect(w, out);
    }
}
} // namespace

WidgetForm::WidgetForm(QWidget* form) : m_form(form) {}

QString WidgetForm::formName() const
{
    return m_form ? m_form->objectName() : QString();
}

QList<QWidget*> WidgetForm::controlWidgets(QWidget* form)
{
    QList<QWidget*> out;
    if (form)
        collect(form, out);
    return out;
}

QList<FormControl*> WidgetForm::controls()
{
    // This destroys the wrappers made by the previous call, so pointers returned earlier must not
    // be used once controls() runs again.
    m_controls.clear();
    QList<FormControl*> list;
    for (QWidget* w : controlWidgets(m_form)) {
        m_controls.push_back(std::make_unique<WidgetControl>(w));
        list.append(m_controls.back().get());
    }
    return list;
}

// Each objectName is split as in WidgetControl. For example "txtName_2" gives "txtName" and 2,
// while a plain "txtName" gives index -1 and matches only index -1. The first match in control
// order wins.
QWidget* WidgetForm::control(const QString& name, int index) const
{
    for (QWidget* w : controlWidgets(m_form)) {
        QString n;
        int i = -1;
        WidgetControl::splitName(w->objectName(), &n, &i);
        if (n == name && i == index)
            return w;
    }
    return nullptr;
}

void WidgetForm::setHelpContextId(int id)
{
    if (m_form)
        m_form->setProperty("helpContextId", id);
}

void WidgetForm::repaint()
{
    if (m_form)
        m_form->update();
}

QToolBar* WidgetForm::toolbar() const
{
    // findChild searches all descendants and returns the first widget named "Toolbar1".
    return m_form ? m_form->findChild<QToolBar*>("Toolbar1") : nullptr;
}

QAction* WidgetForm::toolbarButton(const QString& key) const
{
    QToolBar* bar = toolbar();
    if (!bar)
        return nullptr;
    // The match is on the action's "toolbarKey" property read as a string.
    for (QAction* a : bar->actions())
        if (!a->isSeparator() && a->property("toolbarKey").toString() == key)
            return a;
    return nullptr;
}

QAction* WidgetForm::menuItem(const QString& name, int index) const
{
    if (!m_form)
        return nullptr;
    // An index of 0 or more looks for "name_N", for example "mnuFile_2". An index of -1 uses the
    // bare name.
    const QString objectName = index >= 0 ? name + "_" + QString::number(index) : name;
    // A submenu is looked for first, so its menuAction is what gets enabled or disabled. Only then
    // is a plain QAction searched.
    if (auto* menu = m_form->findChild<QMenu*>(objectName))
        return menu->menuAction();
    return m_form->findChild<QAction*>(objectName);
}

void WidgetForm::setButtonEnabled(const QString& key, bool on)
{
    if (QAction* a = toolbarButton(key))
        a->setEnabled(on);
}

void WidgetForm::setMenuEnabled(const QString& name, int index, bool on)
{
    if (QAction* a = menuItem(name, index))
        a->setEnabled(on);
}

void WidgetForm::processEvents()
{
    services().pauser->processEvents();
}
