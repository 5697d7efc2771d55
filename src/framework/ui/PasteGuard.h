#pragma once

#include <QObject>

class QLineEdit;

// A paste into an edit box that holds fewer characters than the paste would give it is refused with a
// notice, instead of being cut without a word: Ctrl+V, Shift+Insert, the box's own menu, a middle click
// (the selection clipboard) and text dropped on the box.
class PasteGuard : public QObject
{
public:
    // Watches the box; the guard goes with it.
    static void watch(QLineEdit* box);
    // Pastes the clipboard's text into the box when it fits there; otherwise says so and leaves the box
    // as it was. False when refused.
    static bool paste(QLineEdit* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit PasteGuard(QObject* parent);
};
