-- Main database, SQLite. Dates are TEXT 'YYYY-MM-DD HH:MM:SS' (declared DATETIME so the data layer can
-- tell them apart), booleans -1/0, texts compare without regard to case like the file database they
-- come from. MARVOLAN_GENERAL_CI is the program's own collation, registered on every connection: it
-- folds case and accents and orders as the MariaDB columns' utf8mb4_general_ci does. The file's
-- user_version names this layout; SQLite's own NOCASE is left to other programs.

CREATE TABLE Tickets (
    TicketID INTEGER NOT NULL PRIMARY KEY,
    OpenDate DATETIME,
    CloseDate DATETIME,
    Status INTEGER,
    StatusDate DATETIME,
    Priority INTEGER,
    RequestType INTEGER,
    Project INTEGER,
    FixRelease TEXT COLLATE MARVOLAN_GENERAL_CI,
    ReportedRelease TEXT COLLATE MARVOLAN_GENERAL_CI,
    IsBeta INTEGER NOT NULL DEFAULT 0,
    AssignedTo INTEGER,
    RequestedBy INTEGER,
    CreatedBy INTEGER,
    ModifiedBy INTEGER,
    DateLastModified DATETIME,
    CloseCode INTEGER DEFAULT -1,
    Description TEXT COLLATE MARVOLAN_GENERAL_CI,
    POID INTEGER,
    IsCustomer INTEGER,
    Title TEXT COLLATE MARVOLAN_GENERAL_CI,
    PhoneNumber TEXT COLLATE MARVOLAN_GENERAL_CI,
    ComputerName TEXT COLLATE MARVOLAN_GENERAL_CI,
    DeptID INTEGER
);
CREATE INDEX TicketsStatus ON Tickets (Status);
CREATE INDEX TicketsAssignedTo ON Tickets (AssignedTo);
CREATE INDEX TicketsProject ON Tickets (Project);

CREATE TABLE HistoryLog (
    LogNumber INTEGER NOT NULL PRIMARY KEY,
    ID INTEGER,
    Date DATETIME,
    Notes TEXT COLLATE MARVOLAN_GENERAL_CI,
    Who INTEGER
);
CREATE INDEX HistoryLogID ON HistoryLog (ID);

CREATE TABLE Status (
    StatusCode INTEGER NOT NULL PRIMARY KEY,
    Description TEXT COLLATE MARVOLAN_GENERAL_CI,
    IsClosedCode INTEGER NOT NULL DEFAULT 0,
    IsInactive INTEGER NOT NULL DEFAULT 0,
    DateOfLastUpdate DATETIME
);

CREATE TABLE ClosedCodes (
    Code INTEGER NOT NULL PRIMARY KEY,
    Description TEXT COLLATE MARVOLAN_GENERAL_CI
);

CREATE TABLE Priorities (
    Priority INTEGER NOT NULL PRIMARY KEY,
    Description TEXT COLLATE MARVOLAN_GENERAL_CI
);

CREATE TABLE RequestType (
    Type INTEGER NOT NULL PRIMARY KEY,
    Description TEXT COLLATE MARVOLAN_GENERAL_CI,
    DateOfLastUpdate DATETIME
);

CREATE TABLE PhoneTypes (
    Type INTEGER NOT NULL PRIMARY KEY,
    Description TEXT COLLATE MARVOLAN_GENERAL_CI
);

-- The program uses no key here; SpecialNumberID only gives each row an identity for updates.
CREATE TABLE SpecialNumbers (
    SpecialNumberID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    Type INTEGER,
    Name TEXT COLLATE MARVOLAN_GENERAL_CI,
    Ext TEXT COLLATE MARVOLAN_GENERAL_CI,
    DateOfLastUpdate DATETIME
);
CREATE INDEX SpecialNumbersTypeName ON SpecialNumbers (Type, Name);

CREATE TABLE Departments (
    DepartmentNo INTEGER NOT NULL PRIMARY KEY,
    Department TEXT COLLATE MARVOLAN_GENERAL_CI,
    Dept TEXT COLLATE MARVOLAN_GENERAL_CI,
    IsInactive INTEGER NOT NULL DEFAULT 0,
    DateOfLastUpdate DATETIME
);

CREATE TABLE Employees (
    EmployeeNo INTEGER NOT NULL PRIMARY KEY,
    LastName TEXT COLLATE MARVOLAN_GENERAL_CI,
    FirstName TEXT COLLATE MARVOLAN_GENERAL_CI,
    DepartmentNo INTEGER,
    Title TEXT COLLATE MARVOLAN_GENERAL_CI,
    Ext TEXT COLLATE MARVOLAN_GENERAL_CI,
    UserID TEXT COLLATE MARVOLAN_GENERAL_CI,
    ComputerName TEXT COLLATE MARVOLAN_GENERAL_CI,
    Email TEXT COLLATE MARVOLAN_GENERAL_CI,
    Terminated INTEGER NOT NULL DEFAULT 0,
    DateOfLastUpdate DATETIME,
    EmployeeType INTEGER
);
CREATE INDEX EmployeesName ON Employees (LastName, FirstName);

CREATE TABLE UserNames (
    ID INTEGER NOT NULL PRIMARY KEY,
    UserName TEXT COLLATE MARVOLAN_GENERAL_CI,
    UserType INTEGER,
    FirstName TEXT COLLATE MARVOLAN_GENERAL_CI,
    LastName TEXT COLLATE MARVOLAN_GENERAL_CI,
    Name TEXT COLLATE MARVOLAN_GENERAL_CI,
    Password TEXT,
    Ext TEXT COLLATE MARVOLAN_GENERAL_CI,
    Email TEXT COLLATE MARVOLAN_GENERAL_CI,
    JobTitleID INTEGER,
    IsActive INTEGER NOT NULL DEFAULT 0,
    DateOfLastUpdate DATETIME,
    DepartmentNo INTEGER,
    Manager INTEGER,
    MgrID INTEGER
);
CREATE UNIQUE INDEX UserNamesUserName ON UserNames (UserName COLLATE MARVOLAN_GENERAL_CI);

CREATE TABLE UserTypes (
    ID INTEGER NOT NULL PRIMARY KEY,
    UserType TEXT COLLATE MARVOLAN_GENERAL_CI,
    Counter INTEGER
);

CREATE TABLE JobTitles (
    ID INTEGER NOT NULL PRIMARY KEY,
    JobTitle TEXT COLLATE MARVOLAN_GENERAL_CI,
    GroupID INTEGER
);

CREATE TABLE Projects (
    ID INTEGER NOT NULL PRIMARY KEY,
    Description TEXT COLLATE MARVOLAN_GENERAL_CI,
    Comments TEXT COLLATE MARVOLAN_GENERAL_CI,
    StartDate DATETIME,
    IsActive INTEGER NOT NULL DEFAULT 0
);

-- A release number is unique within its product.
CREATE TABLE Releases (
    Project INTEGER NOT NULL,
    Release TEXT NOT NULL COLLATE MARVOLAN_GENERAL_CI,
    ReleaseDate DATETIME,
    Comments TEXT COLLATE MARVOLAN_GENERAL_CI,
    PRIMARY KEY (Project, Release)
);

CREATE TABLE POs (
    ID INTEGER NOT NULL PRIMARY KEY,
    ProjectNo INTEGER,
    PONumber TEXT COLLATE MARVOLAN_GENERAL_CI,
    Hours REAL,
    RemainingHours REAL
);

CREATE TABLE Contacts (
    CustomerID INTEGER NOT NULL PRIMARY KEY,
    ID INTEGER,
    CompanyName TEXT COLLATE MARVOLAN_GENERAL_CI,
    LastName TEXT COLLATE MARVOLAN_GENERAL_CI,
    FirstName TEXT COLLATE MARVOLAN_GENERAL_CI,
    Address1 TEXT COLLATE MARVOLAN_GENERAL_CI,
    Address2 TEXT COLLATE MARVOLAN_GENERAL_CI,
    City TEXT COLLATE MARVOLAN_GENERAL_CI,
    State TEXT COLLATE MARVOLAN_GENERAL_CI,
    ZIP TEXT COLLATE MARVOLAN_GENERAL_CI,
    Phone TEXT COLLATE MARVOLAN_GENERAL_CI,
    Email TEXT COLLATE MARVOLAN_GENERAL_CI,
    IsCustomer INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE Licenses (
    CustomerID INTEGER NOT NULL,
    ProductID INTEGER NOT NULL,
    PRIMARY KEY (CustomerID, ProductID)
);

-- SQLite's own NOCASE on the program name (ASCII): every copy, an older one too, reads its version here
-- first and is sent to the update when a newer one was installed.
CREATE TABLE INIFile (
    ProgramName TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
    Version TEXT,
    UpdateAppDir TEXT,
    FYStartMonth INTEGER
);
