#include "common/SecretMask.h"

#include <QRegularExpression>

QString SecretMask::mask(const QString& text)
{
    // The value runs to the next ";" unless it is quoted ({...} with "}}" inside, or "..." with "").
    static const QRegularExpression re(
        R"(\b((?:PWD|PASSWORD)\s*=\s*)(\{(?:[^}]|\}\})*\}?|"(?:[^"]|"")*"?|[^;\r\n]*))",
        QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(re, QStringLiteral("\\1****"));
    return out;
}
