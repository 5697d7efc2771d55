-- Control database (SQLite, <exe>.CFG in the program directory): providers, field rules and the report
-- catalogue. The settings row's table comes from control-layouts/. Booleans are -1/0.

CREATE TABLE DataProviders (
    ID INTEGER NOT NULL PRIMARY KEY,
    Description TEXT COLLATE MARVOLAN_GENERAL_CI,
    ProviderName TEXT COLLATE MARVOLAN_GENERAL_CI,
    IsSupported INTEGER NOT NULL DEFAULT 0
);

-- RuleID keeps the rows in the order they were added; the windows read them unsorted.
CREATE TABLE FormFieldsDisabled (
    RuleID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    FormName TEXT NOT NULL COLLATE MARVOLAN_GENERAL_CI,
    FieldName TEXT NOT NULL,
    TabNumber INTEGER NOT NULL DEFAULT 0,
    DisableOn INTEGER NOT NULL DEFAULT 0,
    FieldSize INTEGER,
    Description TEXT,
    FieldSequence REAL,
    HelpContextID INTEGER,
    ToolTipText TEXT
);
CREATE INDEX FormFieldsDisabledForm ON FormFieldsDisabled (FormName);

-- One report number may be offered by several windows, so the rows have a key of their own.
CREATE TABLE Reports (
    ReportID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    ReportNumber INTEGER NOT NULL,
    ReportName TEXT COLLATE MARVOLAN_GENERAL_CI,
    ReportForm TEXT COLLATE MARVOLAN_GENERAL_CI,
    IsActive INTEGER NOT NULL DEFAULT 0,
    UserLevel INTEGER NOT NULL DEFAULT 0,
    DateRange INTEGER NOT NULL DEFAULT 0,
    UseStartDate INTEGER DEFAULT 0,
    UseEndDate INTEGER DEFAULT 0
);
CREATE INDEX ReportsForm ON Reports (ReportForm);
