#pragma once

#include <QByteArray>
#include <QVariant>
#include <QVariantList>
#include <cstring>

// A report's row as spilled to its temporary file: its values one after the other, each a tag and its
// bytes in the machine's own order (the file never leaves the run). A value equal to the one above it in
// the last spilled row (an incident's columns repeat on each of its history rows) is written as "same",
// and read back as a shared copy. Whatever goes in comes back as it went: Null and empty texts apart,
// times with their offsets and zones, every 64-bit number.
class SpilledRow
{
public:
    enum Tag : quint8 {
        Same,
        Invalid,
        Null,
        String,
        NullString,
        LongLong,
        Int,
        Double,
        DateTime,
        Bytes,
        Other
    };

    // Appends row to out; above is the row written before it (empty for the first).
    static void write(QByteArray& out, const QVariantList& row, const QVariantList& above);
    // The row at p into row; false when the bytes end too soon or say something else than a row.
    static bool read(const char*& p, const char* end, QVariantList& row, const QVariantList& above);
    // The same value of the same kind: what is read back for it is the value above, unchanged.
    static bool same(const QVariant& v, const QVariant& above);

private:
    template <typename T> static void put(QByteArray& out, T v)
    {
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    template <typename T> static bool get(const char*& p, const char* end, T& v)
    {
        if (end - p < qsizetype(sizeof v))
            return false;
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
        return true;
    }
    static void other(QByteArray& out, const QVariant& v);
};
