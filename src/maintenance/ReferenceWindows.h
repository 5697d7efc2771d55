#pragma once

#include "framework/RecordDeclaration.h"

#include <QString>

// The special numbers, purchase orders and employees windows as record-window declarations, with the
// rules of their number boxes.
namespace ReferenceWindows {

RecordDeclaration specialNumbers();
RecordDeclaration purchaseOrders();
RecordDeclaration employees();

// Hour counts of an order: the number the box's text begins with (0 when none), and the stored number as
// a box shows it: in the C locale, the shortest text that reads back as the same number.
double hoursOf(const QString& text);
QString hoursText(double hours);
// An hour count a box may hold: a number the database can store.
bool hoursStorable(const QString& text);

// The employee number of a Save: "NEW" in any letter case (nothing around it) draws the next number;
// otherwise the number the text begins with, rounded halves to even. No number or 0 is missing; one outside
// the 32-bit range is out of range.
struct EmployeeNumber
{
    enum class Outcome { Typed, Generate, Missing, OutOfRange };
    Outcome outcome = Outcome::Missing;
    qint32 number = 0;
};
EmployeeNumber employeeNumberOf(const QString& text);
QString employeeNumberRequiredMessage();
QString employeeNumberRangeMessage();
QString employeeNumberTakenMessage(const QString& typed);
QString employeeDeleteRefusal();

// The first number an empty table's key starts from.
constexpr int kFirstNumber = 100;

} // namespace ReferenceWindows
