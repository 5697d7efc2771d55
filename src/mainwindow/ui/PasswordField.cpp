/*
 * Keeps a password box in step with its column: show sets the placeholder, prepare decides what to
 * store, and write applies it.
 */
#include "mainwindow/ui/PasswordField.h"

#include "data/Recordset.h"
#include "mainwindow/StoredPassword.h"

#include <QLineEdit>

void PasswordField::show(const QVariant& stored)
{
    m_shown = StoredPassword::shownFor(stored);
    m_box->setText(m_shown);
}

void PasswordField::prepare(bool newRow)
{
    m_toStore = StoredPassword::toStore(m_box->text(), m_shown, newRow || m_box->isModified());
}

void PasswordField::write(Recordset& rs) const
{
    if (m_toStore)
        rs.setValue("Password", *m_toStore);
}
