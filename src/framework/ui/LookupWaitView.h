#pragma once

#include "data/CommitLookup.h"

#include <QPointer>

class QDialog;
class QLabel;

// A save's lookup waiting for the old session to leave, shown from its first step: what is waited for,
// how long, and Cancel, which leaves the outcome not known (the edit and its pending save stay).
class LookupWaitView : public CommitLookup::WaitView
{
public:
    LookupWaitView();
    ~LookupWaitView() override;
    LookupWaitView(const LookupWaitView&) = delete;
    LookupWaitView& operator=(const LookupWaitView&) = delete;

    bool step(qint64 waitedMs) override;

    // Makes every lookup on the program's main thread show its wait this way.
    static void install();
    // The box while a wait is shown, else null (for tests).
    static QDialog* shownBox();

private:
    QPointer<QDialog> m_box;
    QLabel* m_text = nullptr;
    bool m_cancelled = false;
};
