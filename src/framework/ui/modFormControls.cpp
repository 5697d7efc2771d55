/*
 * Gives every window its common frame. SetupForm resizes and centres it, lays out StatusBar1's
 * five panels with a clock, sets the Help and web menu items, and records the window in a load
 * order that UnloadAllForms walks backwards. Members are found by objectName through FormMember,
 * and any that are missing are skipped. ShowStatus writes panel 1 and the log, then pauses and
 * processes events. That makes every status line cost a delay.
 */
#include "framework/ui/modFormControls.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/CommonUtilities.h"
#include "common/Services.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "framework/HelpFile.h"
#include "framework/modDataControls.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

namespace {

using FormChrome::twipsToPixels;

// Windows in the order they were set up, so that they unload last first.
QList<QPointer<QWidget>>& loadOrder()
{
    // It holds QPointers, so a window deleted elsewhere becomes null and is skipped on unload.
    static QList<QPointer<QWidget>> list;
    return list;
}

// QMenu is also a QWidget, so it is tested before the plain widget case. A submenu is then hidden
// through its menuAction, not as a popup.
void setMemberVisible(QWidget* frm, const QString& name, bool visible)
{
    QObject* m = FormMember(frm, name);
    if (auto* a = qobject_cast<QAction*>(m))
        a->setVisible(visible);
    else if (auto* menu = qobject_cast<QMenu*>(m))
        menu->menuAction()->setVisible(visible);
    else if (auto* w = qobject_cast<QWidget*>(m))
        w->setVisible(visible);
}

// Members of any other type keep their caption unchanged.
void setMemberCaption(QWidget* frm, const QString& name, const QString& caption)
{
    QObject* m = FormMember(frm, name);
    if (auto* a = qobject_cast<QAction*>(m))
        a->setText(caption);
    else if (auto* menu = qobject_cast<QMenu*>(m))
        menu->setTitle(caption);
    else if (auto* l = qobject_cast<QLabel*>(m))
        l->setText(caption);
    else if (auto* b = qobject_cast<QAbstractButton*>(m))
        b->setText(caption);
}

// Panel 4 shows the clock service's date as month/day/year and panel 5 its 12-hour time with AM or
// PM.
void updateClockPanels(QStatusBar* bar)
{
    const QDateTime now = clockService().now();
    if (QLabel* date = StatusPanel(bar, 4))
        date->setText(now.date().toString("MM/dd/yyyy"));
    if (QLabel* time = StatusPanel(bar, 5))
        time->setText(now.time().toString("h:mm AP"));
}

void layoutStatusBar(QStatusBar* bar, int windowWidthTwips)
{
    bar->setFixedHeight(twipsToPixels(FormChrome::StatusBarHeightTwips));
    QFont f = bar->font();
    f.setBold(false);
    f.setPointSizeF(8);
    bar->setFont(f);
    bar->setSizeGripEnabled(false);
    const QList<int> widths = FormChrome::statusPanelWidths(windowWidthTwips);
    // Panels 1 to 5 read widths[0] to widths[4]. Panel 1 is added with stretch 1 and takes the
    // space left over. Panels 2 to 5 are permanent widgets on the right with fixed widths.
    for (int n = 1; n <= 5; ++n) {
        QLabel* panel = StatusPanel(bar, n);
        if (!panel) {
            panel = new QLabel(bar);
            panel->setObjectName(QString("Panel%1").arg(n));
            panel->setFrameShape(QFrame::Panel);
            panel->setFrameShadow(QFrame::Sunken);
            if (n == 1)
                bar->addWidget(panel, 1);
            else
                bar->addPermanentWidget(panel);
        }
        panel->setFont(f);
        // The minimum width is clamped at zero in case the computed width is negative.
        panel->setMinimumWidth(std::max(0, twipsToPixels(widths[n - 1])));
        if (n > 1)
            panel->setFixedWidth(twipsToPixels(widths[n - 1]));
    }
    // The date and time panels follow the clock.
    if (!bar->findChild<QTimer*>("clockTimer")) {
        auto* timer = new QTimer(bar);
        timer->setObjectName("clockTimer");
        QObject::connect(timer, &QTimer::timeout, bar, [bar] { updateClockPanels(bar); });
        timer->start(1000);
    }
    // Filled at once so the date and time are not blank until the first tick, one second later.
    updateClockPanels(bar);
}

} // namespace

QObject* FormMember(QWidget* frm, const QString& name)
{
    if (!frm)
        return nullptr;
    // Searches all descendants and returns the first object with exactly this name.
    for (QObject* o : frm->findChildren<QObject*>(name))
        if (o->objectName() == name)
            return o;
    return nullptr;
}

QLabel* StatusPanel(QStatusBar* bar, int n)
{
    // Only direct children of the bar count, which is where layoutStatusBar creates the panels.
    return bar ? bar->findChild<QLabel*>(QString("Panel%1").arg(n), Qt::FindDirectChildrenOnly) : nullptr;
}

void LayoutStatusBar(QWidget* frm)
{
    if (auto* bar = qobject_cast<QStatusBar*>(FormMember(frm, "StatusBar1")))
        layoutStatusBar(bar, FormChrome::pixelsToTwips(frm->width()));
}

void SetupForm(QWidget* frm, int sizeCode)
{
    if (!frm)
        return;
    services().feedback->setBusy(true);
    const QSize oldSize = frm->size();
    QSize newSize = oldSize;
    const QSize twips = FormChrome::sizeForCode(sizeCode);
    // A code without a size, such as 0, gives an invalid size, and the design size is kept.
    if (twips.isValid())
        newSize = QSize(twipsToPixels(twips.width()), twipsToPixels(twips.height()));

    // Keeps CompanyName the same distance above the bottom edge. For example, old height 500 and y
    // 460 leave 40 below it, so a new height of 600 moves it to 560.
    if (auto* company = qobject_cast<QWidget*>(FormMember(frm, "CompanyName")))
        company->move(company->x(), newSize.height() - (oldSize.height() - company->y()));
    // Keeps SubTitle's right margin. For example, an old width of 800 with a 700-wide subtitle
    // leaves 100, so a new width of 1000 gives a subtitle 900 wide.
    if (auto* subTitle = qobject_cast<QWidget*>(FormMember(frm, "SubTitle")))
        subTitle->resize(newSize.width() - (oldSize.width() - subTitle->width()), subTitle->height());
    if (auto* background = qobject_cast<QWidget*>(FormMember(frm, "imgBackground")))
        background->resize(newSize.width(), newSize.height() - twipsToPixels(405));

    frm->setWindowTitle(gstrAppTitle + " - " + gstrMsgTitle);
    // Resized before CenterForm, because centring uses the frame size.
    frm->resize(newSize);
    CenterForm(frm);

    if (auto* bar = qobject_cast<QStatusBar*>(FormMember(frm, "StatusBar1"))) {
        layoutStatusBar(bar, FormChrome::pixelsToTwips(newSize.width()));
        if (QLabel* p1 = StatusPanel(bar, 1))
            p1->setText(gstrStatusPrompt);
    }

    // The Help items are shown only when a help file is named and exists on disk. Otherwise all
    // four items are hidden.
    if (!gstrHelpFile.isEmpty() && QFileInfo::exists(gstrHelpFile)) {
        setMemberCaption(frm, "mnuContents", "&Contents...");
        setMemberVisible(frm, "mnuContents", true);
        setMemberVisible(frm, "mnuD30", true);
    } else {
        for (const char* item : {"mnuContents", "mnuIndex", "mnuSearchHelp", "mnuD30"})
            setMemberVisible(frm, QString::fromLatin1(item), false);
    }

    // mnuWeb1 needs both an address and a display name.
    if (gstrWebsite.isEmpty() || gstrWebName.isEmpty()) {
        setMemberVisible(frm, "mnuWeb1", false);
    } else {
        setMemberCaption(frm, "mnuWeb1", gstrWebName + " on the Web");
        setMemberVisible(frm, "mnuWeb1", true);
    }
    // mnuWeb2 and mnuD31 are shown on every setup, whatever the globals hold.
    setMemberCaption(frm, "mnuWeb2", gstrWebName2 + " on the Web");
    setMemberVisible(frm, "mnuWeb2", true);
    setMemberVisible(frm, "mnuD31", true);

    // Every bookmark slot is reset to an invalid QVariant.
    for (auto& bookmark : gvarBookmark)
        bookmark = QVariant();

    // A window is recorded once, so setting it up again keeps its first place in the unload order.
    if (!loadOrder().contains(frm))
        loadOrder().append(frm);
    WriteLog("Form Loaded: " + frm->objectName());
}

void ShowStatus(QWidget* frm, const QVariant& message)
{
    if (!message.isValid() || message.isNull())
        return;
    ShowStatus(frm, message.toString());
}

void ShowStatus(QWidget* frm, const QString& message)
{
    auto* bar = qobject_cast<QStatusBar*>(FormMember(frm, "StatusBar1"));
    if (!bar)
        return;
    const QString text = CommonRoutines::foldStatusText(message);
    QLabel* panel = StatusPanel(bar, 1);
    // The panels are created on demand when the bar was never laid out by SetupForm.
    if (!panel) {
        layoutStatusBar(bar, FormChrome::pixelsToTwips(frm->width()));
        panel = StatusPanel(bar, 1);
    }
    panel->setText(text.isEmpty() ? gstrStatusPrompt : text);
    // An immediate repaint makes the text visible before the pause that follows.
    bar->repaint();
    WriteLog(text);
    services().pauser->sleep(FormChrome::StatusPauseMs);
    services().pauser->processEvents();
}

void ShowRecordPosition(QWidget* frm, int tab)
{
    // Events are processed even when the tab is out of range.
    services().pauser->processEvents();
    // tab indexes both the position and count arrays, so it must lie in 0..kCountTabs-1.
    if (tab < 0 || tab >= kCountTabs)
        return;
    ShowStatus(frm, FormChrome::recordPositionText(glngRecordPosition[tab], glngRecordCount[tab]));
}

void CenterForm(QWidget* frm)
{
    if (!frm)
        return;
    // A window not yet on a screen falls back to the primary screen.
    QScreen* screen = frm->screen() ? frm->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    // Before the window is shown the frame geometry can be smaller than the size, so the larger
    // value in each dimension is used. For example, a 1920-wide screen at x 0 and an 800-wide
    // frame give x = 560.
    const QSize frame = frm->frameGeometry().size().expandedTo(frm->size());
    frm->move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}

bool IsFormLoaded(const QString& name)
{
    // Windows marked by UnloadAllForms still exist until deleteLater runs, so the property keeps
    // them from counting as loaded.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && !w->property("marvolanUnloaded").toBool())
            return true;
    return false;
}

void UnloadAllForms()
{
    // Recorded windows come first in reverse load order. Other top-level widgets follow, except
    // menus and tooltips.
    QList<QPointer<QWidget>> order;
    for (auto it = loadOrder().crbegin(); it != loadOrder().crend(); ++it)
        order << *it;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!order.contains(w) && !qobject_cast<QMenu*>(w) && w->windowType() != Qt::ToolTip)
            order << w;
    for (const QPointer<QWidget>& w : order) {
        if (!w)
            continue;
        // Hidden now and deleted later, never inside a window's own exec().
        w->setProperty("marvolanUnloaded", true);
        // Deletion is left to the event loop, so a window running its own exec() is not destroyed
        // under it.
        w->hide();
        w->deleteLater();
    }
    loadOrder().clear();
}

void SetProgramDisplay(QWidget* frm)
{
    // ProgramDisplay_0 gets the company key and title, and ProgramDisplay_1 the version, exe date
    // and database version. A missing label is skipped.
    if (auto* l0 = qobject_cast<QLabel*>(FormMember(frm, "ProgramDisplay_0"))) {
        l0->setText(gstrCompanyKey + " - " + gstrAppTitle);
        l0->setAlignment(Qt::AlignCenter);
    }
    if (auto* l1 = qobject_cast<QLabel*>(FormMember(frm, "ProgramDisplay_1"))) {
        l1->setText(gstrVersion + " (" + gstrExeDate + ") " + "- " + gstrDBVersion);
        l1->setAlignment(Qt::AlignCenter);
    }
}

void InstallActiveStatusSink()
{
    // When the active window has StatusBar1, the text goes through ShowStatus with its pause.
    // Otherwise only the folded text is logged.
    SetActiveStatusSink([](const QString& text) {
        QWidget* w = QApplication::activeWindow();
        if (w && FormMember(w, "StatusBar1"))
            ShowStatus(w, text);
        else
            WriteLog(CommonRoutines::foldStatusText(text));
    });
}
