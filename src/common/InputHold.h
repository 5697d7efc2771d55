#pragma once

#include <functional>

class QObject;

// The event pass every pauser runs (the program's DoEvents): pending events except user input. Keys and
// clicks are held back, from the window system and from the posted queue alike, and posted again in the
// order they came once the outermost pass is over, so that a pause inside a focus or click handler never
// lets later input overtake the event being handled. A nested event loop started inside the pass (a modal
// box) gets its input as usual.
void processEventsHoldingInput();

// The same pass, but the window of the pause's own (a progress window with Cancel) gets its input at once:
// input for an object takesInput accepts is delivered, all other input is held as above.
void processEventsHoldingInput(const std::function<bool(QObject* receiver)>& takesInput);

// True while such a pass runs: input sent now is held until it ends.
bool inputIsHeld();

// Holds user input for as long as it lives, for a step that changes which window has the input (a window
// opening as another hides) or that other windows' input must not enter (a download). On its end it lets
// the window system's pending input in and posts what it held, in order; redirect names the receiver each
// held event goes to instead (or returns the receiver). Input for an object takesInput accepts (the step's
// own window with Cancel) is delivered at once.
class InputHoldScope
{
public:
    explicit InputHoldScope(std::function<QObject*(QObject* receiver, int eventType)> redirect,
                            std::function<bool(QObject* receiver)> takesInput = {});
    ~InputHoldScope();
    // From now on input handled by a nested event loop (a modal window's own) is held too, behind the rest,
    // until the scope ends: keys typed as a modal window takes over come after those typed before.
    void holdNestedLoops();
    InputHoldScope(const InputHoldScope&) = delete;
    InputHoldScope& operator=(const InputHoldScope&) = delete;

private:
    std::function<QObject*(QObject*, int)> m_redirect;
    std::function<bool(QObject*)> m_previousTakesInput;
};
