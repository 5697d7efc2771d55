-- The settings row in its plain layout: one row, columns found by name, values unscrambled.

CREATE TABLE INIFile (
    Version TEXT,
    ProviderIndex INTEGER,
    dbConnect TEXT,
    Opt0 INTEGER NOT NULL DEFAULT 0,
    Opt1 INTEGER NOT NULL DEFAULT 0,
    Opt2 INTEGER NOT NULL DEFAULT 0,
    Opt3 INTEGER NOT NULL DEFAULT 0,
    Website TEXT,
    WebName TEXT,
    TechSupportEmail TEXT,
    MDACVersion TEXT,
    Interval INTEGER,
    LastDate DATETIME,
    UOpt0 INTEGER NOT NULL DEFAULT 0,
    UOpt1 INTEGER NOT NULL DEFAULT 0,
    UOpt2 INTEGER NOT NULL DEFAULT 0,
    UOpt3 INTEGER NOT NULL DEFAULT 0,
    UField0 TEXT,
    UField1 TEXT,
    UField2 TEXT,
    UField3 TEXT,
    WebSite2 TEXT,
    WebName2 TEXT,
    ProductFamily TEXT
);
