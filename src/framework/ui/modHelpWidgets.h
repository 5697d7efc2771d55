#pragma once

#include <QString>

class QLabel;
class QWidget;

// F1 in the window shows the help context of the focused control, else the window's own.
void installHelpKey(QWidget* frm);
// The Help menu of a task window: mnuContents opens the help file, mnuWeb1 and mnuWeb2 the two web
// addresses, mnuAbout the about box. Items the window lacks are passed over.
void connectHelpMenu(QWidget* frm);
// Shows the window's mnuDocuments item when the user manual is there; true then.
bool SetDocumentsMenu(QWidget* frm);
// Spell check of a text box (QLineEdit, QTextEdit, QPlainTextEdit) with the spelling dialog. The text is
// written back only when a word was changed, as one step the user can undo. Without a dictionary the
// user is told and the text stays untouched.
void SpellCheck(QWidget* txt, int intQuiet = 0);
// Picture loaders for a window's picture label (see modPictures).
bool LoadPictureFitted(const QString& strFile, QLabel* img, int intAlign, int lngHeight, int lngWidth);
void LoadCompanyLogo(QLabel* img, int intAlign);
