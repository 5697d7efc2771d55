/*
 * Test helpers that create a control database at a path, point the global gdbControl at it, and
 * write or clear FormFieldsDisabled rules. openControlDatabase has to run first, since every other
 * helper goes through gdbControl.
 */
#pragma once

#include "data/DatabaseSetup.h"
#include "data/DbConnection.h"
#include "data/modOpenControlDB.h"

#include <QVariant>

// Control database with field rules written by the test itself.
struct RuleRow
{
    QString form;
    QString field;
    // The QVariant fields can be left null so that Null is stored in the column.
    QVariant tab;
    int disableOn = 0;
    QVariant size;
    QString description;
    double sequence = 0;
    QVariant helpId;
    QVariant tip;
};

inline void openControlDatabase(const QString& path)
{
    DatabaseSetup::createControlDatabase(path);
    gdbControl = DbConnection::open(DatabaseSetup::sqliteConnectString(path));
}

// The shipped layout has TabNumber NOT NULL; older databases allow Null there.
inline void allowNullTabNumbers()
{
    // Dropping the table loses any rules already added, so call this before addRule.
    gdbControl->execute("DROP TABLE FormFieldsDisabled");
    gdbControl->execute("CREATE TABLE FormFieldsDisabled (RuleID INTEGER PRIMARY KEY AUTOINCREMENT, "
                        "FormName TEXT COLLATE MARVOLAN_GENERAL_CI, FieldName TEXT, TabNumber INTEGER, DisableOn INTEGER, "
                        "FieldSize INTEGER, Description TEXT, FieldSequence REAL, HelpContextID INTEGER, "
                        "ToolTipText TEXT)");
}

inline void addRule(const RuleRow& r)
{
    // The values are bound in the same order as the column list, one placeholder each.
    gdbControl->execute(
        "INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, "
        "Description, FieldSequence, HelpContextID, ToolTipText) VALUES (?,?,?,?,?,?,?,?,?)",
        {r.form, r.field, r.tab, r.disableOn, r.size, r.description, r.sequence, r.helpId, r.tip});
}

inline void clearRules()
{
    gdbControl->execute("DELETE FROM FormFieldsDisabled");
}
