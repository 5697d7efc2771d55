/*
 * Classifies the department number box text for Save. 'NEW' in any case asks for a drawn number;
 * any other text is read, rounded half to even and held to the 16-bit range. message gives the
 * notice for each refusal.
 */
#include "maintenance/DepartmentNumber.h"

#include "common/NumberText.h"

bool DepartmentNumber::isNewWord(const QString& text)
{
    return text.compare(QLatin1String("NEW"), Qt::CaseInsensitive) == 0;
}

DepartmentNumber::Outcome DepartmentNumber::check(const QString& text, qint64* number)
{
    if (isNewWord(text))
        return Outcome::Generate;
    // The stored value is the rounded one, so the limits apply to it.
    const double v = NumberText::roundHalfEven(NumberText::value(text));
    // A rounded 0 counts as not numeric, so both 0 and 0.4 are refused; 32767.5 rounds to 32768
    // and is TooLarge.
    if (v == 0)
        return Outcome::NotNumeric;
    if (v > Largest)
        return Outcome::TooLarge;
    if (v < Smallest)
        return Outcome::TooSmall;
    if (number)
        *number = qint64(v);
    return Outcome::Typed;
}

DepartmentNumber::Outcome DepartmentNumber::checkDrawn(qint64 drawn)
{
    return drawn > Largest ? Outcome::TooLarge : Outcome::Generate;
}

QString DepartmentNumber::message(Outcome outcome)
{
    switch (outcome) {
    case Outcome::NotNumeric:
        return QStringLiteral("Department Number must be numeric");
    case Outcome::TooLarge:
        return QStringLiteral("Department Number must be less than 32767");
    case Outcome::TooSmall:
        return QStringLiteral("Department Number must not be less than -32768");
    default:
        return {};
    }
}
