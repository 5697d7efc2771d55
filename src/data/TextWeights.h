#pragma once

#include <QString>
#include <QtGlobal>

// The sort weights of MariaDB's utf8mb4_general_ci, taken from the server once (scripts/
// make-text-weights.sh) and kept in TextWeightRuns.inc: one weight per character, case and accents
// folded; characters past the Basic Multilingual Plane weigh as U+FFFD, as the server weighs them.
// Texts compare as the server compares such columns: weight by weight, the shorter one padded with blanks.
class TextWeights
{
public:
    static quint16 weight(char32_t codePoint);
    // The whole plane, indexed by code point.
    static const quint16* plane();
    // Negative, 0 or positive, as the server orders the two UTF-8 texts.
    static int compareUtf8(const char* a, int na, const char* b, int nb);
    static int compare(const QString& a, const QString& b);
    // The next code point of UTF-8 text; a malformed byte comes out alone as U+FFFD.
    static char32_t nextCodePoint(const unsigned char*& p, const unsigned char* end);
};
