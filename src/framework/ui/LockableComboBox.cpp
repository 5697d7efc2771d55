#include "framework/ui/LockableComboBox.h"

#include "framework/ui/FormHelpers.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QStyleOptionComboBox>
#include <QStylePainter>

LockableComboBox::LockableComboBox(QWidget* parent) : QComboBox(parent) {}

void LockableComboBox::setReadOnly(bool on)
{
    m_readOnly = on;
    if (lineEdit())
        lineEdit()->setReadOnly(on);
    update();
}

void LockableComboBox::paintEvent(QPaintEvent* event)
{
    if (!m_readOnly || isEditable()) {
        QComboBox::paintEvent(event);
        return;
    }
    // Locked, the list is drawn as a field in the colour its rule gave it (the palette's base), as the
    // locked boxes beside it are; the style would draw a button in near white.
    QStylePainter painter(this);
    painter.fillRect(rect(), palette().brush(QPalette::Base));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    opt.editable = true; // frame and arrow only: the field keeps the colour filled in
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    opt.editable = false;
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

void LockableComboBox::showPopup()
{
    if (!m_readOnly)
        QComboBox::showPopup();
}

void LockableComboBox::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        QComboBox::keyPressEvent(event);
        return;
    }
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool typeAhead =
        m_typeAhead && !isEditable() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    // A locked list still passes Enter on to the next control; its selection stays.
    if (m_readOnly && !(enter && typeAhead)) {
        event->ignore();
        return;
    }
    if (typeAhead) {
        int keyAscii = 0;
        if (enter)
            keyAscii = 13;
        else if (event->text().size() == 1)
            keyAscii = event->text().at(0).unicode();
        if (keyAscii == 13 || (keyAscii >= 32 && keyAscii <= 127)) {
            rtnTypeOMatic(this, keyAscii);
            if (keyAscii == 0) {
                event->accept();
                return;
            }
        }
    }
    QComboBox::keyPressEvent(event);
}

void LockableComboBox::mousePressEvent(QMouseEvent* event)
{
    if (m_readOnly) {
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QComboBox::mousePressEvent(event);
}

void LockableComboBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_readOnly) {
        event->accept();
        return;
    }
    QComboBox::mouseReleaseEvent(event);
}

void LockableComboBox::wheelEvent(QWheelEvent* event)
{
    if (m_readOnly) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}
