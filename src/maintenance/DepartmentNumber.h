#pragma once

#include <QString>

// The department number rules of the departments window's Save: the number box holds a number, or
// "NEW" (in any case, nothing around it) for the largest number plus one.
class DepartmentNumber
{
public:
    enum class Outcome { Typed, Generate, NotNumeric, TooLarge, TooSmall };

    static constexpr int Largest = 32767;
    // The key column is a 16-bit number on the server: nothing below it is stored on either engine.
    static constexpr int Smallest = -32768;

    // Checks the box's text; for Typed, *number is the value to store (rounded, halves to even).
    static Outcome check(const QString& text, qint64* number = nullptr);
    // A drawn number is held to the same limit as a typed one.
    static Outcome checkDrawn(qint64 drawn);
    static bool isNewWord(const QString& text);
    // The notice of a refused number; empty for the accepted outcomes.
    static QString message(Outcome outcome);
};
