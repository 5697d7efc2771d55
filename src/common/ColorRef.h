#pragma once

#include <QColor>

// The program's colours are 24-bit &HBBGGRR values (red in the low byte); every conversion to and from
// Qt colours goes through here.
namespace ColorRef {

QColor toColor(long bbggrr);
long fromColor(const QColor& color);

} // namespace ColorRef
