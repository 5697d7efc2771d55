/*
 * Builds one weight per Basic Multilingual Plane character from the runs in TextWeightRuns.inc,
 * then compares UTF-8 texts by walking both a character at a time and comparing the weights.
 */
#include "data/TextWeights.h"

#include <QByteArray>
#include <vector>

namespace {

struct Run
{
    quint16 first;
    quint16 count;
    quint8 step;
    quint16 weight;
    quint8 weightStep;
};

constexpr Run kRuns[] = {
#include "data/TextWeightRuns.inc"
};

// The weight of the next character; plain ASCII needs no decoding.
quint16 nextWeight(const quint16* w, const unsigned char*& p, const unsigned char* end)
{
    // An ASCII byte indexes the table directly and moves p past itself.
    if (*p < 0x80)
        return w[*p++];
    const char32_t c = TextWeights::nextCodePoint(p, end);
    return c < 0x10000 ? w[c] : quint16(0xFFFD);
}

} // namespace

const quint16* TextWeights::plane()
{
    // Built once, on first use. Every character starts out weighing its own code point, so any
    // character that no run covers keeps that weight.
    static const std::vector<quint16> table = [] {
        std::vector<quint16> w(0x10000);
        for (uint c = 0; c < 0x10000; ++c)
            w[c] = quint16(c);
        for (const Run& r : kRuns)
            for (uint k = 0; k < r.count; ++k)
                w[r.first + k * r.step] = quint16(r.weight + k * r.weightStep);
        return w;
    }();
    return table.data();
}

quint16 TextWeights::weight(char32_t codePoint)
{
    return codePoint < 0x10000 ? plane()[codePoint] : quint16(0xFFFD);
}

int TextWeights::compareUtf8(const char* va, int na, const char* vb, int nb)
{
    const auto* a = reinterpret_cast<const unsigned char*>(va);
    const auto* b = reinterpret_cast<const unsigned char*>(vb);
    const unsigned char* ea = a + na;
    const unsigned char* eb = b + nb;
    const quint16* w = plane();
    while (a < ea && b < eb) {
        const quint16 wa = nextWeight(w, a, ea);
        const quint16 wb = nextWeight(w, b, eb);
        if (wa != wb)
            return wa < wb ? -1 : 1;
    }
    // The shorter text counts as padded with blanks: "a" equals "a  " and sorts after "a\t".
    const int sign = a < ea ? 1 : -1;
    // At most one text has bytes left here. When both ran out, p equals e and the loop is skipped,
    // giving 0.
    const unsigned char* p = a < ea ? a : b;
    const unsigned char* e = a < ea ? ea : eb;
    while (p < e) {
        const quint16 wp = nextWeight(w, p, e);
        if (wp != w[' '])
            return wp < w[' '] ? -sign : sign;
    }
    return 0;
}

int TextWeights::compare(const QString& a, const QString& b)
{
    const QByteArray ua = a.toUtf8();
    const QByteArray ub = b.toUtf8();
    return compareUtf8(ua.constData(), int(ua.size()), ub.constData(), int(ub.size()));
}

char32_t TextWeights::nextCodePoint(const unsigned char*& p, const unsigned char* end)
{
    const unsigned char b = *p++;
    if (b < 0x80)
        return b;
    // A lone continuation byte (0x80–0xBF) gives -1. It is consumed on its own as U+FFFD.
    const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (extra < 0 || end - p < extra)
        return 0xFFFD;
    // For 0xC3 0xA9, extra is 1 and the mask keeps 0x03; (0x03 << 6) | 0x29 gives U+00E9.
    char32_t c = b & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        // Only the lead byte has been consumed at this point, so the bad byte is read again as the
        // start of the next character.
        if ((p[i] & 0xC0) != 0x80)
            return 0xFFFD;
        c = (c << 6) | (p[i] & 0x3F);
    }
    p += extra;
    return c;
}
