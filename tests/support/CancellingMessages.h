#pragma once

// Message boxes of the drivers that run a path of the program to its end: Cancel where a box offers it
// in the given button set, OK elsewhere; every box is written to stderr for the test to read.

#include "common/Services.h"

#include <cstdio>

class CancellingMessages : public MessageService
{
public:
    explicit CancellingMessages(int cancelIn) : m_cancelIn(cancelIn) {}
    int msgBox(const QString& text, int buttons, const QString&) override
    {
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
        return (buttons & 7) == m_cancelIn ? Mb::Cancel : Mb::OK;
    }
    QString inputBox(const QString&, const QString&, const QString&, bool* ok) override
    {
        *ok = false;
        return {};
    }

private:
    int m_cancelIn;
};
