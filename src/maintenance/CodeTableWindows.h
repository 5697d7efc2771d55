#pragma once

#include "framework/RecordDeclaration.h"

// The code-table windows as record-window declarations: close codes, request types, status codes and
// departments.
namespace CodeTableWindows {

RecordDeclaration closeCodes();
RecordDeclaration requestTypes();
RecordDeclaration statusCodes();
RecordDeclaration departments();

// Print of a window: its report at once, or the report selection with the window's reports.
void print(const RecordDeclaration& window, const QString& windowName);

} // namespace CodeTableWindows
