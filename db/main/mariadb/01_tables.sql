-- Main database, MariaDB (the server must run with lower_case_table_names=1). Texts use the
-- case-insensitive collation of the database, booleans are -1/0.

CREATE TABLE Tickets (
    TicketID INT NOT NULL PRIMARY KEY,
    OpenDate DATETIME NULL,
    CloseDate DATETIME NULL,
    Status INT NULL,
    StatusDate DATETIME NULL,
    Priority INT NULL,
    RequestType INT NULL,
    Project INT NULL,
    FixRelease VARCHAR(50) NULL,
    ReportedRelease VARCHAR(50) NULL,
    IsBeta SMALLINT NOT NULL DEFAULT 0,
    AssignedTo INT NULL,
    RequestedBy INT NULL,
    CreatedBy INT NULL,
    ModifiedBy INT NULL,
    DateLastModified DATETIME NULL,
    CloseCode INT NULL DEFAULT -1,
    Description TEXT NULL,
    POID INT NULL,
    IsCustomer SMALLINT NULL,
    Title VARCHAR(255) NULL,
    PhoneNumber VARCHAR(50) NULL,
    ComputerName VARCHAR(100) NULL,
    DeptID INT NULL,
    INDEX TicketsStatus (Status),
    INDEX TicketsAssignedTo (AssignedTo),
    INDEX TicketsProject (Project)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE HistoryLog (
    LogNumber INT NOT NULL PRIMARY KEY,
    ID INT NULL,
    `Date` DATETIME NULL,
    Notes TEXT NULL,
    Who INT NULL,
    INDEX HistoryLogID (ID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE Status (
    StatusCode INT NOT NULL PRIMARY KEY,
    Description VARCHAR(255) NULL,
    IsClosedCode SMALLINT NOT NULL DEFAULT 0,
    IsInactive SMALLINT NOT NULL DEFAULT 0,
    DateOfLastUpdate DATETIME NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE ClosedCodes (
    Code INT NOT NULL PRIMARY KEY,
    Description VARCHAR(255) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE Priorities (
    Priority INT NOT NULL PRIMARY KEY,
    Description VARCHAR(255) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE RequestType (
    `Type` INT NOT NULL PRIMARY KEY,
    Description VARCHAR(255) NULL,
    DateOfLastUpdate DATETIME NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE PhoneTypes (
    `Type` INT NOT NULL PRIMARY KEY,
    Description VARCHAR(255) NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- The program uses no key here; SpecialNumberID only gives each row an identity for updates.
CREATE TABLE SpecialNumbers (
    SpecialNumberID INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
    `Type` INT NULL,
    Name VARCHAR(255) NULL,
    Ext VARCHAR(50) NULL,
    DateOfLastUpdate DATETIME NULL,
    INDEX SpecialNumbersTypeName (`Type`, Name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE Departments (
    DepartmentNo SMALLINT NOT NULL PRIMARY KEY,
    Department VARCHAR(255) NULL,
    Dept VARCHAR(50) NULL,
    IsInactive SMALLINT NOT NULL DEFAULT 0,
    DateOfLastUpdate DATETIME NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE Employees (
    EmployeeNo INT NOT NULL PRIMARY KEY,
    LastName VARCHAR(100) NULL,
    FirstName VARCHAR(100) NULL,
    DepartmentNo INT NULL,
    Title VARCHAR(255) NULL,
    Ext VARCHAR(50) NULL,
    UserID VARCHAR(100) NULL,
    ComputerName VARCHAR(100) NULL,
    Email VARCHAR(255) NULL,
    `Terminated` SMALLINT NOT NULL DEFAULT 0,
    DateOfLastUpdate DATETIME NULL,
    EmployeeType INT NULL,
    INDEX EmployeesName (LastName, FirstName)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE UserNames (
    ID INT NOT NULL PRIMARY KEY,
    UserName VARCHAR(100) NULL,
    UserType INT NULL,
    FirstName VARCHAR(100) NULL,
    LastName VARCHAR(100) NULL,
    Name VARCHAR(255) NULL,
    Password VARCHAR(255) NULL,
    Ext VARCHAR(50) NULL,
    Email VARCHAR(255) NULL,
    JobTitleID INT NULL,
    IsActive SMALLINT NOT NULL DEFAULT 0,
    DateOfLastUpdate DATETIME NULL,
    DepartmentNo INT NULL,
    Manager INT NULL,
    MgrID INT NULL,
    UNIQUE INDEX UserNamesUserName (UserName)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE UserTypes (
    ID INT NOT NULL PRIMARY KEY,
    UserType VARCHAR(100) NULL,
    Counter INT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE JobTitles (
    ID INT NOT NULL PRIMARY KEY,
    JobTitle VARCHAR(255) NULL,
    GroupID INT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE Projects (
    ID INT NOT NULL PRIMARY KEY,
    Description VARCHAR(255) NULL,
    Comments TEXT NULL,
    StartDate DATETIME NULL,
    IsActive SMALLINT NOT NULL DEFAULT 0
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- A release number is unique within its product.
CREATE TABLE Releases (
    Project INT NOT NULL,
    `Release` VARCHAR(50) NOT NULL,
    ReleaseDate DATETIME NULL,
    Comments TEXT NULL,
    PRIMARY KEY (Project, `Release`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE POs (
    ID INT NOT NULL PRIMARY KEY,
    ProjectNo INT NULL,
    PONumber VARCHAR(100) NULL,
    Hours DOUBLE NULL,
    RemainingHours DOUBLE NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE Contacts (
    CustomerID INT NOT NULL PRIMARY KEY,
    ID INT NULL,
    CompanyName VARCHAR(255) NULL,
    LastName VARCHAR(100) NULL,
    FirstName VARCHAR(100) NULL,
    Address1 VARCHAR(255) NULL,
    Address2 VARCHAR(255) NULL,
    City VARCHAR(100) NULL,
    State VARCHAR(50) NULL,
    ZIP VARCHAR(20) NULL,
    Phone VARCHAR(50) NULL,
    Email VARCHAR(255) NULL,
    IsCustomer SMALLINT NOT NULL DEFAULT 0
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE Licenses (
    CustomerID INT NOT NULL,
    ProductID INT NOT NULL,
    PRIMARY KEY (CustomerID, ProductID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE INIFile (
    ProgramName VARCHAR(100) NOT NULL PRIMARY KEY,
    Version VARCHAR(50) NULL,
    UpdateAppDir VARCHAR(255) NULL,
    FYStartMonth SMALLINT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
