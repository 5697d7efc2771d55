#pragma once

#include <QString>

// Numbers typed into text boxes (department and employee numbers, hour counts): the value the text
// begins with. Blanks, tabs and line feeds are skipped anywhere; then an optional sign, digits, a
// decimal point with digits and an exponent are read up to the first character that cannot continue
// the number. "&H" and "&O" read what follows as hexadecimal or octal. No number at the start reads as 0.
namespace NumberText {

double value(const QString& text);

// The nearest whole number, halves to the even one (12.5 → 12, 13.5 → 14).
double roundHalfEven(double v);

} // namespace NumberText
