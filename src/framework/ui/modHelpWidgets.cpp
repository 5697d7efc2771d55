/*
 * Help-related helpers for a window. They cover the F1 key, wiring of the Help and Documents
 * menus, and spell checking of a text widget through a SpellSession shown in a SpellingDialog.
 * They also fit a picture into a QLabel through the ImageBox loader. Members are looked up by
 * objectName, and missing ones are passed over.
 */
#include "framework/ui/modHelpWidgets.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/modOpenControlDB.h"
#include "framework/SpellChecker.h"
#include "framework/SpellSession.h"
#include "framework/modHelpDocs.h"
#include "framework/modPictures.h"
#include "framework/ui/SpellingDialog.h"
#include "framework/ui/WindowHooks.h"
#include "framework/ui/modFormControls.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>
#include <functional>

void installHelpKey(QWidget* frm)
{
    if (!frm)
        return;
    // The shortcut is parented to the window and uses Qt's default window context, so F1 fires
    // only while this window is active.
    auto* key = new QShortcut(QKeySequence(Qt::Key_F1), frm);
    QObject::connect(key, &QShortcut::activated, frm, [frm] {
        // Walks up from the focused widget. The first widget with a positive helpContextId wins,
        // and reaching frm uses frm's own id even when it is 0. When focus lies outside frm, the
        // walk runs off the top and the window's id is used below.
        for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
            const int id = w->property("helpContextId").toInt();
            if (id > 0 || w == frm) {
                ShowHelpContext(id);
                return;
            }
        }
        ShowHelpContext(frm->property("helpContextId").toInt());
    });
}

bool SetDocumentsMenu(QWidget* frm)
{
    if (!frm)
        return false;
    QAction* item = nullptr;
    // A submenu named mnuDocuments is preferred over a plain action of that name.
    if (auto* menu = frm->findChild<QMenu*>("mnuDocuments"))
        item = menu->menuAction();
    else
        item = frm->findChild<QAction*>("mnuDocuments");
    // The result follows the manual path even when the window has no such menu item.
    const bool present = !userManualPath().isEmpty();
    if (item)
        item->setVisible(present);
    return present;
}

namespace {
// Widgets of any other type read as empty text.
QString textOf(QWidget* txt)
{
    if (auto* e = qobject_cast<QLineEdit*>(txt))
        return e->text();
    if (auto* e = qobject_cast<QTextEdit*>(txt))
        return e->toPlainText();
    if (auto* e = qobject_cast<QPlainTextEdit*>(txt))
        return e->toPlainText();
    return {};
}

// Replaces the whole text as one edit, so that the user can take it back with Undo.
void replaceText(QWidget* txt, const QString& text)
{
    // In QLineEdit, selectAll followed by insert is a single undo step.
    if (auto* e = qobject_cast<QLineEdit*>(txt)) {
        e->selectAll();
        e->insert(text);
    } else if (auto* e = qobject_cast<QTextEdit*>(txt)) {
        QTextCursor c = e->textCursor();
        // The edit block groups the selection and the insertion into one undo step.
        c.beginEditBlock();
        c.select(QTextCursor::Document);
        c.insertText(text);
        c.endEditBlock();
    } else if (auto* e = qobject_cast<QPlainTextEdit*>(txt)) {
        QTextCursor c = e->textCursor();
        c.beginEditBlock();
        c.select(QTextCursor::Document);
        c.insertText(text);
        c.endEditBlock();
    }
}
} // namespace

void SpellCheck(QWidget* txt, int intQuiet)
{
    ShowStatus(QApplication::activeWindow(), QString("Preparing to do Spell Check...."));
    services().feedback->setBusy(true);
    SpellChecker checker(SpellChecker::dictionary());
    services().feedback->setBusy(false);
    // The dictionary is checked before the text box, so a missing dictionary is reported even when
    // txt is null.
    if (!checker.isValid()) {
        gstrMessage = "The spell checker is not available: its dictionary was not found (" +
                      checker.dictionaryStem() + ".dic).\nThe text was left unchanged.";
        gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
        return;
    }
    if (!txt)
        return;
    // The text as it stands, pending edits included.
    SpellSession session(checker, textOf(txt));
    SpellingDialog dialog(session, txt->window());
    dialog.run();
    // The text is written back only when it really differs, so an unchanged check adds no undo
    // step.
    if (session.changed() && session.text() != textOf(txt))
        replaceText(txt, session.text());
    // intQuiet 0 shows the completion box, and any other value stays silent.
    if (intQuiet == 0) {
        gstrMessage = "Spell Check is complete";
        gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly, gstrAppTitle);
    }
}

bool LoadPictureFitted(const QString& strFile, QLabel* img, int intAlign, int lngHeight, int lngWidth)
{
    if (!img)
        return false;
    ImageBox box;
    // The loader starts from the label's current geometry. The label stays hidden while loading
    // and afterwards takes box.visible, whether or not the load succeeded.
    box.geometry = img->geometry();
    img->hide();
    const bool loaded = LoadPictureFitted(strFile, box, intAlign, lngHeight, lngWidth);
    if (loaded) {
        img->setScaledContents(box.stretch);
        img->setPixmap(QPixmap::fromImage(box.picture));
        img->setGeometry(box.geometry);
    }
    img->setVisible(box.visible);
    return loaded;
}

void LoadCompanyLogo(QLabel* img, int intAlign)
{
    if (!img)
        return;
    const QString logo = companyLogoPath();
    // The logo is fitted to the label's present size. An empty logo path leaves the label
    // untouched.
    if (!logo.isEmpty())
        LoadPictureFitted(logo, img, intAlign, img->height(), img->width());
}

void connectHelpMenu(QWidget* frm)
{
    const std::pair<const char*, std::function<void()>> items[] = {
        {"mnuContents", [] { rtnHelpContents(QString()); }},
        {"mnuWeb1", [] { OpenLink(gstrWebsite); }},
        {"mnuWeb2", [] { OpenLink(gstrWebsite2); }},
        {"mnuAbout", [] { WindowHooks::showAbout(); }},
    };
    // Only QActions are looked up here. Each call adds another connection, so wiring the same
    // window twice runs each item twice.
    for (const auto& [name, run] : items)
        if (auto* a = frm->findChild<QAction*>(QString::fromLatin1(name)))
            QObject::connect(a, &QAction::triggered, frm, run);
}
