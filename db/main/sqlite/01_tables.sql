-- Main database, SQLite. Dates are TEXT 'YYYY-MM-DD HH:MM:SS' (declared DATETIME so the data layer can
-- tell them apart), booleans -1/0, texts compare without regard to case like the file database they
-- come from. NOCASE is the program's own collation, registered on every connection: it folds case and
-- accents and orders as the MariaDB columns' utf8mb4_general_ci does.

CREATE TABLE Tickets (
    TicketID INTEGER NOT NULL PRIMARY KEY,
    OpenDate DATETIME,
    CloseDate DATETIME,
    Status INTEGER,
    StatusDate DATETIME,
    Priority INTEGER,
    RequestType INTEGER,
    Project INTEGER,
    FixRelease TEXT COLLATE NOCASE,
    ReportedRelease TEXT COLLATE NOCASE,
    IsBeta INTEGER NOT NULL DEFAULT 0,
    AssignedTo INTEGER,
    RequestedBy INTEGER,
    CreatedBy INTEGER,
    ModifiedBy INTEGER,
    DateLastModified DATETIME,
    CloseCode INTEGER DEFAULT -1,
    Description TEXT COLLATE NOCASE,
    POID INTEGER,
    IsCustomer INTEGER,
    Title TEXT COLLATE NOCASE,
    PhoneNumber TEXT COLLATE NOCASE,
    ComputerName TEXT COLLATE NOCASE,
    DeptID INTEGER
);
CREATE INDEX TicketsStatus ON Tickets (Status);
CREATE INDEX TicketsAssignedTo ON Tickets (AssignedTo);
CREATE INDEX TicketsProject ON Tickets (Project);

CREATE TABLE HistoryLog (
    LogNumber INTEGER NOT NULL PRIMARY KEY,
    ID INTEGER,
    Date DATETIME,
    Notes TEXT COLLATE NOCASE,
    Who INTEGER
);
CREATE INDEX HistoryLogID ON HistoryLog (ID);

CREATE TABLE Status (
    StatusCode INTEGER NOT NULL PRIMARY KEY,
    Description TEXT COLLATE NOCASE,
    IsClosedCode INTEGER NOT NULL DEFAULT 0,
    IsInactive INTEGER NOT NULL DEFAULT 0,
    DateOfLastUpdate DATETIME
);

CREATE TABLE ClosedCodes (
    Code INTEGER NOT NULL PRIMARY KEY,
    Description TEXT COLLATE NOCASE
);

CREATE TABLE Priorities (
    Priority INTEGER NOT NULL PRIMARY KEY,
    Description TEXT COLLATE NOCASE
);

CREATE TABLE RequestType (
    Type INTEGER NOT NULL PRIMARY KEY,
    Description TEXT COLLATE NOCASE,
    DateOfLastUpdate DATETIME
);

CREATE TABLE PhoneTypes (
    Type INTEGER NOT NULL PRIMARY KEY,
    Description TEXT COLLATE NOCASE
);

-- The program uses no key here; SpecialNumberID only gives each row an identity for updates.
CREATE TABLE SpecialNumbers (
    SpecialNumberID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    Type INTEGER,
    Name TEXT COLLATE NOCASE,
    Ext TEXT COLLATE NOCASE,
    DateOfLastUpdate DATETIME
);
CREATE INDEX SpecialNumbersTypeName ON SpecialNumbers (Type, Name);

CREATE TABLE Departments (
    DepartmentNo INTEGER NOT NULL PRIMARY KEY,
    Department TEXT COLLATE NOCASE,
    Dept TEXT COLLATE NOCASE,
    IsInactive INTEGER NOT NULL DEFAULT 0,
    DateOfLastUpdate DATETIME
);

CREATE TABLE Employees (
    EmployeeNo INTEGER NOT NULL PRIMARY KEY,
    LastName TEXT COLLATE NOCASE,
    FirstName TEXT COLLATE NOCASE,
    DepartmentNo INTEGER,
    Title TEXT COLLATE NOCASE,
    Ext TEXT COLLATE NOCASE,
    UserID TEXT COLLATE NOCASE,
    ComputerName TEXT COLLATE NOCASE,
    Email TEXT COLLATE NOCASE,
    Terminated INTEGER NOT NULL DEFAULT 0,
    DateOfLastUpdate DATETIME,
    EmployeeType INTEGER
);
CREATE INDEX EmployeesName ON Employees (LastName, FirstName);

CREATE TABLE UserNames (
    ID INTEGER NOT NULL PRIMARY KEY,
    UserName TEXT COLLATE NOCASE,
    UserType INTEGER,
    FirstName TEXT COLLATE NOCASE,
    LastName TEXT COLLATE NOCASE,
    Name TEXT COLLATE NOCASE,
    Password TEXT,
    Ext TEXT COLLATE NOCASE,
    Email TEXT COLLATE NOCASE,
    JobTitleID INTEGER,
    IsActive INTEGER NOT NULL DEFAULT 0,
    DateOfLastUpdate DATETIME,
    DepartmentNo INTEGER,
    Manager INTEGER,
    MgrID INTEGER
);
CREATE UNIQUE INDEX UserNamesUserName ON UserNames (UserName COLLATE NOCASE);

CREATE TABLE UserTypes (
    ID INTEGER NOT NULL PRIMARY KEY,
    UserType TEXT COLLATE NOCASE,
    Counter INTEGER
);

CREATE TABLE JobTitles (
    ID INTEGER NOT NULL PRIMARY KEY,
    JobTitle TEXT COLLATE NOCASE,
    GroupID INTEGER
);

CREATE TABLE Projects (
    ID INTEGER NOT NULL PRIMARY KEY,
    Description TEXT COLLATE NOCASE,
    Comments TEXT COLLATE NOCASE,
    StartDate DATETIME,
    IsActive INTEGER NOT NULL DEFAULT 0
);

-- A release number is unique within its product.
CREATE TABLE Releases (
    Project INTEGER NOT NULL,
    Release TEXT NOT NULL COLLATE NOCASE,
    ReleaseDate DATETIME,
    Comments TEXT COLLATE NOCASE,
    PRIMARY KEY (Project, Release)
);

CREATE TABLE POs (
    ID INTEGER NOT NULL PRIMARY KEY,
    ProjectNo INTEGER,
    PONumber TEXT COLLATE NOCASE,
    Hours REAL,
    RemainingHours REAL
);

CREATE TABLE Contacts (
    CustomerID INTEGER NOT NULL PRIMARY KEY,
    ID INTEGER,
    CompanyName TEXT COLLATE NOCASE,
    LastName TEXT COLLATE NOCASE,
    FirstName TEXT COLLATE NOCASE,
    Address1 TEXT COLLATE NOCASE,
    Address2 TEXT COLLATE NOCASE,
    City TEXT COLLATE NOCASE,
    State TEXT COLLATE NOCASE,
    ZIP TEXT COLLATE NOCASE,
    Phone TEXT COLLATE NOCASE,
    Email TEXT COLLATE NOCASE,
    IsCustomer INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE Licenses (
    CustomerID INTEGER NOT NULL,
    ProductID INTEGER NOT NULL,
    PRIMARY KEY (CustomerID, ProductID)
);

CREATE TABLE INIFile (
    ProgramName TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
    Version TEXT,
    UpdateAppDir TEXT,
    FYStartMonth INTEGER
);
