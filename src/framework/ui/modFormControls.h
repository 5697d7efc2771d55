#pragma once

#include "framework/modFormControls.h"

#include <QString>
#include <QVariant>

class QObject;
class QStatusBar;
class QWidget;

// The common frame of every window: size, caption, status bar, Help menu, program display. Members are
// found by objectName (control arrays as name_N); a window without one of them is passed over.

// Standard set-up from a window's load, after gstrMsgTitle is set: size code 0 keeps the design size,
// 1 is 9630 x 7260 twips, 2 12030 x 9060, 3 15390 x 11580.
void SetupForm(QWidget* frm, int sizeCode);
// Lays StatusBar1's panels out again for the window's present width (a window that sets its own size
// after SetupForm).
void LayoutStatusBar(QWidget* frm);
// One line into panel 1 of StatusBar1 and the session log; an empty text shows the standing prompt.
void ShowStatus(QWidget* frm, const QString& message);
// A null message stops before anything is shown or logged.
void ShowStatus(QWidget* frm, const QVariant& message);
void ShowRecordPosition(QWidget* frm, int tab);
void CenterForm(QWidget* frm);
// True when a loaded window has exactly that name (letter case counts).
bool IsFormLoaded(const QString& name);
// Hides and deletes every loaded window, the last loaded first; errors are passed over.
void UnloadAllForms();
void SetProgramDisplay(QWidget* frm);

// A window member by its exact name (also the name_N of a control-array entry); null when missing.
QObject* FormMember(QWidget* frm, const QString& name);
// Panel n (1-5) of a status bar set up by SetupForm; null when missing.
class QLabel* StatusPanel(QStatusBar* bar, int n);

// Sends ShowActiveStatus to the active window's status bar.
void InstallActiveStatusSink();
