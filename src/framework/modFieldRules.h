#pragma once

#include "framework/FormSurface.h"

#include <QString>
#include <QVariant>
#include <array>

// Field rules of the window that loaded last (rows of FormFieldsDisabled), entries 1..gintFieldCount.
constexpr int kMaxFieldRules = 500;
extern std::array<QString, kMaxFieldRules + 1> gstrFieldName;
extern std::array<short, kMaxFieldRules + 1> gintDisableOn;
extern std::array<short, kMaxFieldRules + 1> gintTabNumber;
extern short gintFieldCount;

// Loads the window's rows and applies their help ids, tool tips and maximum lengths.
void LoadFieldsDisabled(FormSurface& frm);
// Locks and unlocks every control of the window for the tab by the loaded rows, then resets the toolbar
// (which clears the pending-changes flag). state = true unlocks (modify and new modes).
void EnableDisableFormFields(FormSurface& frm, bool state, int tab, bool lockedTabStop = false);

void SetHelpContextID(FormSurface& frm, const QString& controlName, int id);
void SetToolTipText(FormSurface& frm, const QString& controlName, const QString& tip);
void SetFieldMaxLength(FormSurface& frm, const QString& controlName, const QVariant& size);

bool IsFieldControl(ControlKind kind);
bool UsesEnabledProperty(ControlKind kind);
bool rtnCtlBackColor(ControlKind kind);

// First loaded rule row (1-based) governing a control name; 0 when none.
int firstRuleFor(const QString& controlName);

// The name the window's rules give a field ("Job Title"), as its messages call it; the control's name
// without its three-letter kind ("Title" for txtTitle) when no rule names it.
QString FieldDescription(const QString& formName, const QString& fieldName);

namespace modFieldRules {
void reset();
}
