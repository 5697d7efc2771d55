-- A project database: the ten tables the import reads, in the main database's value forms (dates as text
-- 'YYYY-MM-DD HH:MM:SS', booleans -1/0). Incidents are ProjectStatus rows keyed by ID, status codes are
-- keyed by Code, and user passwords are kept as typed.

CREATE TABLE ClosedCodes (
    Code INTEGER NOT NULL PRIMARY KEY,
    Description TEXT
);

CREATE TABLE HistoryLog (
    LogNumber INTEGER NOT NULL PRIMARY KEY,
    ID INTEGER,
    Date DATETIME,
    Notes TEXT,
    Who INTEGER
);

CREATE TABLE POs (
    ID INTEGER NOT NULL PRIMARY KEY,
    ProjectNo INTEGER,
    PONumber TEXT,
    Hours REAL,
    RemainingHours REAL
);

CREATE TABLE Priorities (
    Priority INTEGER NOT NULL PRIMARY KEY,
    Description TEXT
);

CREATE TABLE Projects (
    ID INTEGER NOT NULL PRIMARY KEY,
    Description TEXT,
    Comments TEXT,
    StartDate DATETIME,
    IsActive INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE ProjectStatus (
    ID INTEGER NOT NULL PRIMARY KEY,
    OpenDate DATETIME,
    CloseDate DATETIME,
    Status INTEGER,
    StatusDate DATETIME,
    Priority INTEGER,
    RequestType INTEGER,
    Project INTEGER,
    FixRelease TEXT,
    ReportedRelease TEXT,
    IsBeta INTEGER NOT NULL DEFAULT 0,
    AssignedTo INTEGER,
    RequestedBy INTEGER,
    CreatedBy INTEGER,
    ModifiedBy INTEGER,
    DateLastModified DATETIME,
    CloseCode INTEGER DEFAULT -1,
    Description TEXT,
    POID INTEGER,
    IsCustomer INTEGER,
    Title TEXT,
    PhoneNumber TEXT,
    ComputerName TEXT,
    DeptID INTEGER
);

CREATE TABLE Releases (
    Project INTEGER NOT NULL,
    Release TEXT NOT NULL,
    ReleaseDate DATETIME,
    Comments TEXT,
    PRIMARY KEY (Project, Release)
);

CREATE TABLE RequestType (
    Type INTEGER NOT NULL PRIMARY KEY,
    Description TEXT,
    DateOfLastUpdate DATETIME
);

CREATE TABLE Status (
    Code INTEGER NOT NULL PRIMARY KEY,
    Description TEXT,
    IsClosedCode INTEGER NOT NULL DEFAULT 0,
    IsInactive INTEGER NOT NULL DEFAULT 0,
    DateOfLastUpdate DATETIME
);

CREATE TABLE UserNames (
    ID INTEGER NOT NULL PRIMARY KEY,
    UserName TEXT,
    UserType INTEGER,
    FirstName TEXT,
    LastName TEXT,
    Name TEXT,
    Password TEXT,
    Ext TEXT,
    Email TEXT,
    JobTitleID INTEGER,
    IsActive INTEGER NOT NULL DEFAULT 0,
    DateOfLastUpdate DATETIME,
    DepartmentNo INTEGER,
    Manager INTEGER,
    MgrID INTEGER
);
