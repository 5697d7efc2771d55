#pragma once

#include "framework/FormSurface.h"
#include "framework/ui/WidgetControl.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class QAction;
class QToolBar;

// A window as the framework's rules see it. Controls are the named widgets of the window in the order of
// its design (pre-order of the widget tree), without Qt's own inner widgets and without other windows;
// the toolbar is "Toolbar1" and menu items are QActions or QMenus by objectName. Whatever the window
// lacks is passed over.
class WidgetForm : public FormSurface
{
public:
    explicit WidgetForm(QWidget* form);

    QWidget* form() const { return m_form; }

    QString formName() const override;
    QList<FormControl*> controls() override;
    void setHelpContextId(int id) override;
    void repaint() override;

    void setButtonEnabled(const QString& key, bool on) override;
    void setMenuEnabled(const QString& name, int index, bool on) override;
    void processEvents() override;

    // The toolbar button of a key, and the menu item (an action, or a submenu's action) of a name.
    QAction* toolbarButton(const QString& key) const;
    QAction* menuItem(const QString& name, int index = -1) const;
    QToolBar* toolbar() const;
    // Finds one control by its name and index (-1 for a control outside an array).
    QWidget* control(const QString& name, int index = -1) const;

    // The window's named widgets in control order.
    static QList<QWidget*> controlWidgets(QWidget* form);

private:
    QPointer<QWidget> m_form;
    std::vector<std::unique_ptr<WidgetControl>> m_controls;
};
