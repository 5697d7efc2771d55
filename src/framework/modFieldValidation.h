#pragma once

#include "framework/FormSurface.h"

#include <QString>

// Checks the tab's governed fields before a save: required fields hold a value, no text is longer than
// its row allows. The first failing field is reported (beep, message, focus) and the result is false.
bool ValidFields(FormSurface& frm, int tab);
// Checks one control; true when it fails (after the beep, the message and the focus move).
bool ErrorField(FormSurface& frm, FormControl& control, bool required, const QString& description, int size);
// Empties every control whose first rule row belongs to the tab, without marking a change.
void ClearFormFields(FormSurface& frm, int tab);
