/*
 * Converts between &HBBGGRR longs and QColor by byte shifts: 0x0000FF is pure red, bits above 24
 * and alpha are dropped.
 */
#include "common/ColorRef.h"

QColor ColorRef::toColor(long bbggrr)
{
    return QColor(static_cast<int>(bbggrr & 0xFF), static_cast<int>((bbggrr >> 8) & 0xFF),
                  static_cast<int>((bbggrr >> 16) & 0xFF));
}

long ColorRef::fromColor(const QColor& color)
{
    return static_cast<long>(color.red()) | (static_cast<long>(color.green()) << 8) |
           (static_cast<long>(color.blue()) << 16);
}
