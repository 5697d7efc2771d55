#include "framework/ui/PasteGuard.h"

#include "common/CommonRoutines.h"
#include "common/Services.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

PasteGuard::PasteGuard(QObject* parent) : QObject(parent) {}

void PasteGuard::watch(QLineEdit* box)
{
    if (box)
        box->installEventFilter(new PasteGuard(box));
}

bool PasteGuard::paste(QLineEdit* box)
{
    const QString clip = QGuiApplication::clipboard()->text();
    const qsizetype after = box->text().size() - box->selectedText().size() + clip.size();
    if (after <= box->maxLength()) {
        box->paste();
        return true;
    }
    const qsizetype room = box->maxLength() - (box->text().size() - box->selectedText().size());
    gstrMessage = QString("The text to paste is %1 characters long; this field has room for %2.\n"
                          "Nothing was pasted.")
                      .arg(clip.size())
                      .arg(room);
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
    return false;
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
