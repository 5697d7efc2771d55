#include "platform/ui/FixedBorder.h"

#include <QWidget>

void FixedBorder::apply(QWidget* window, QSize size)
{
    const Qt::WindowFlags type = window->windowType() == Qt::Dialog ? Qt::Dialog : Qt::Window;
    // CustomizeWindowHint: only the hints given here, nothing the platform adds by default.
    window->setWindowFlags(type | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    window->setFixedSize(size.isValid() ? size : window->size());
}
