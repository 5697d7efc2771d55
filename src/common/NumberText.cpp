/*
 * Reads the number at the start of a text, passing over spaces, tabs and line breaks anywhere in
 * it. "&H" and "&O" take hexadecimal and octal digits; otherwise a sign, digits, a fraction and an
 * exponent marked E or D are collected, and a text with no digits gives 0. roundHalfEven rounds a
 * value to a whole number.
 */
#include "common/NumberText.h"

#include <cmath>

namespace {

bool skipped(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

// The text without the characters the reader passes over.
QString significant(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!skipped(c))
            out += c;
    return out;
}

double radixValue(const QString& digits, int radix)
{
    double v = 0;
    for (QChar c : digits) {
        const int d = c.isDigit() ? c.digitValue() : (c.toUpper().unicode() - u'A' + 10);
        // Reading stops at the first character that is not a digit of the radix: "&HFFZ" gives
        // 255.
        if (c.unicode() > 0x7f || d < 0 || d >= radix || (!c.isDigit() && !c.isLetter()))
            break;
        v = v * radix + d;
    }
    return v;
}

} // namespace

// Example: "1 2.5D3x" becomes "12.5D3x", collects "12.5e3" and gives 12500.
double NumberText::value(const QString& text)
{
    const QString s = significant(text);
    if (s.size() >= 2 && s.at(0) == u'&') {
        const QChar kind = s.at(1).toUpper();
        if (kind == u'H')
            return radixValue(s.mid(2), 16);
        if (kind == u'O')
            return radixValue(s.mid(2), 8);
        // "&" followed by any letter other than H or O gives 0.
        return 0;
    }
    int i = 0;
    const int n = int(s.size());
    auto isDigit = [&](int at) { return at < n && s.at(at) >= u'0' && s.at(at) <= u'9'; };
    QString number;
    if (i < n && (s.at(i) == u'+' || s.at(i) == u'-'))
        number += s.at(i++);
    bool digits = false;
    while (isDigit(i)) {
        number += s.at(i++);
        digits = true;
    }
    if (i < n && s.at(i) == u'.') {
        number += s.at(i++);
        while (isDigit(i)) {
            number += s.at(i++);
            digits = true;
        }
    }
    if (!digits)
        return 0;
    // An exponent counts only with at least one digit after its letter and sign.
    if (i < n && (s.at(i).toUpper() == u'E' || s.at(i).toUpper() == u'D')) {
        int j = i + 1;
        QString exponent = "e";
        if (j < n && (s.at(j) == u'+' || s.at(j) == u'-'))
            exponent += s.at(j++);
        if (isDigit(j)) {
            while (isDigit(j))
                exponent += s.at(j++);
            number += exponent;
        }
    }
    bool ok = false;
    const double v = number.toDouble(&ok);
    return ok ? v : (number.startsWith(u'-') ? -HUGE_VAL : HUGE_VAL);
}

// Examples: 2.5 gives 2, 3.5 gives 4 and -0.5 gives -0.
double NumberText::roundHalfEven(double v)
{
    // The default rounding mode rounds halves to the even neighbour.
    return std::nearbyint(v);
}
