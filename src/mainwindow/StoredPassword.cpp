#include "mainwindow/StoredPassword.h"

#include "common/CommonUtilities.h"
#include "common/PasswordHash.h"

namespace StoredPassword {

QString placeholder()
{
    // Characters nobody types by chance; the masked box shows them as asterisks anyway.
    return QString(8, QChar(0x2022));
}

QString shownFor(const QVariant& stored)
{
    return stored.isValid() && !stored.isNull() && !stored.toString().isEmpty() ? placeholder() : QString();
}

std::optional<QVariant> toStore(const QString& boxText, const QString& shown, bool edited)
{
    if (!edited && boxText == shown)
        return std::nullopt;
    const QString typed = TrimBlanks(boxText);
    if (typed.isEmpty())
        return QVariant();
    return QVariant(PasswordHash::hashPassword(typed));
}

} // namespace StoredPassword
