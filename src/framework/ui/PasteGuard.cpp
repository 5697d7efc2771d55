#include "framework/ui/PasteGuard.h"

#include "common/CommonRoutines.h"
#include "common/Services.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

PasteGuard::PasteGuard(QObject* parent) : QObject(parent) {}

void PasteGuard::watch(QLineEdit* box)
{
    if (box)
        box->installEventFilter(new PasteGuard(box));
}

namespace {

// True when text put in place of the box's selection fits its length; otherwise says so, naming what the user
// did (paste, drop), and the box is to be left as it was.
bool fitsOrSaid(QLineEdit* box, const QString& text, bool replacesSelection, const QString& verb,
                const QString& done)
{
    const qsizetype kept = box->text().size() - (replacesSelection ? box->selectedText().size() : 0);
    if (kept + text.size() <= box->maxLength())
        return true;
    gstrMessage = QString("The text to %1 is %2 characters long; this field has room for %3.\n"
                          "Nothing was %4.")
                      .arg(verb)
                      .arg(text.size())
                      .arg(qMax<qsizetype>(0, box->maxLength() - kept))
                      .arg(done);
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
    return false;
}

} // namespace

bool PasteGuard::paste(QLineEdit* box)
{
    if (!fitsOrSaid(box, QGuiApplication::clipboard()->text(), true, "paste", "pasted"))
        return false;
    box->paste();
    return true;
}

bool PasteGuard::eventFilter(QObject* watched, QEvent* event)
{
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (!box || box->isReadOnly() || !box->isEnabled())
        return false;
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
        paste(box);
        return true;
    }
    // A middle click pastes the selection clipboard (X11) at the caret, without replacing a selection.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton &&
        QGuiApplication::clipboard()->supportsSelection())
        return !fitsOrSaid(box, QGuiApplication::clipboard()->text(QClipboard::Selection), false, "paste",
                           "pasted");
    // Text dragged in from elsewhere goes in at the drop point; moved within the box it keeps its length.
    if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        if (drop->source() == box || !drop->mimeData() || !drop->mimeData()->hasText())
            return false;
        if (fitsOrSaid(box, drop->mimeData()->text(), false, "drop", "dropped"))
            return false;
        drop->ignore();
        return true;
    }
    if (event->type() == QEvent::ContextMenu) {
        // The box's own menu, with its Paste going through the same check.
        QMenu* menu = box->createStandardContextMenu();
        for (QAction* a : menu->actions())
            if (a->objectName() == QLatin1String("edit-paste")) {
                disconnect(a, &QAction::triggered, nullptr, nullptr);
                connect(a, &QAction::triggered, box, [box] { paste(box); });
            }
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return false;
}
