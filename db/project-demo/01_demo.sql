-- A small project database to try the import with. The users' passwords are set by the set-up tool
-- (kept as typed, as a project database holds them), never here.

INSERT INTO ClosedCodes (Code, Description) VALUES (1, 'Fixed');
INSERT INTO ClosedCodes (Code, Description) VALUES (2, 'Works as Designed');
INSERT INTO ClosedCodes (Code, Description) VALUES (3, 'Duplicate');

INSERT INTO Priorities (Priority, Description) VALUES (1, 'Urgent');
INSERT INTO Priorities (Priority, Description) VALUES (2, 'Normal');
INSERT INTO Priorities (Priority, Description) VALUES (3, 'Whenever');

INSERT INTO Projects (ID, Description, Comments, StartDate, IsActive) VALUES (1, 'Field Service', 'Technician scheduling', '2024-03-04 00:00:00', -1);
INSERT INTO Projects (ID, Description, Comments, StartDate, IsActive) VALUES (2, 'Time Sheets', NULL, '2022-08-15 00:00:00', -1);

INSERT INTO POs (ID, ProjectNo, PONumber, Hours, RemainingHours) VALUES (10, 1, 'FS-2025-007', 60, 22.5);

INSERT INTO Releases (Project, Release, ReleaseDate, Comments) VALUES (1, '2.00.0000', '2025-02-21 00:00:00', 'Route planning');
INSERT INTO Releases (Project, Release, ReleaseDate, Comments) VALUES (2, '5.10.0003', '2025-07-11 00:00:00', NULL);

INSERT INTO RequestType (Type, Description, DateOfLastUpdate) VALUES (1, 'Problem Report', '2025-01-02 08:00:00');
INSERT INTO RequestType (Type, Description, DateOfLastUpdate) VALUES (2, 'Enhancement Request', '2025-01-02 08:00:00');

INSERT INTO Status (Code, Description, IsClosedCode, IsInactive, DateOfLastUpdate) VALUES (1, 'Open', 0, 0, '2025-01-02 08:00:00');
INSERT INTO Status (Code, Description, IsClosedCode, IsInactive, DateOfLastUpdate) VALUES (2, 'Being Worked', 0, 0, '2025-01-02 08:00:00');
INSERT INTO Status (Code, Description, IsClosedCode, IsInactive, DateOfLastUpdate) VALUES (3, 'Closed', -1, 0, '2025-01-02 08:00:00');

INSERT INTO UserNames (ID, UserName, UserType, FirstName, LastName, Name, Password, Ext, Email, JobTitleID, IsActive, DateOfLastUpdate, DepartmentNo, Manager, MgrID) VALUES (1, 'admin', 2, NULL, NULL, 'Administrator', '', '100', NULL, NULL, -1, '2025-01-02 08:00:00', NULL, -1, NULL);
INSERT INTO UserNames (ID, UserName, UserType, FirstName, LastName, Name, Password, Ext, Email, JobTitleID, IsActive, DateOfLastUpdate, DepartmentNo, Manager, MgrID) VALUES (2, 'dwhitfield', 3, 'Dana', 'Whitfield', 'Dana Whitfield', '', '214', 'dana.whitfield@example.com', NULL, -1, '2025-01-02 08:00:00', NULL, 0, 1);
INSERT INTO UserNames (ID, UserName, UserType, FirstName, LastName, Name, Password, Ext, Email, JobTitleID, IsActive, DateOfLastUpdate, DepartmentNo, Manager, MgrID) VALUES (3, 'lpark', 4, 'Lee', 'Park', 'Lee Park', '', '215', 'lee.park@example.com', NULL, -1, '2025-01-02 08:00:00', NULL, 0, 1);

INSERT INTO ProjectStatus (ID, OpenDate, CloseDate, Status, StatusDate, Priority, RequestType, Project, FixRelease, ReportedRelease, IsBeta, AssignedTo, RequestedBy, CreatedBy, ModifiedBy, DateLastModified, CloseCode, Description, POID, IsCustomer, Title, PhoneNumber, ComputerName, DeptID) VALUES (1, '2025-03-10 00:00:00', '2025-03-18 00:00:00', 3, '2025-03-18 15:30:00', 1, 1, 1, '2.00.0000', '2.00.0000', 0, 2, NULL, 2, 2, '2025-03-18 00:00:00', 1, 'Routes are planned twice when a technician is on call.', 10, 0, NULL, '214', NULL, NULL);
INSERT INTO ProjectStatus (ID, OpenDate, CloseDate, Status, StatusDate, Priority, RequestType, Project, FixRelease, ReportedRelease, IsBeta, AssignedTo, RequestedBy, CreatedBy, ModifiedBy, DateLastModified, CloseCode, Description, POID, IsCustomer, Title, PhoneNumber, ComputerName, DeptID) VALUES (2, '2025-07-14 00:00:00', '1899-12-30 00:00:00', 2, '2025-07-15 09:10:00', 2, 2, 2, '', '5.10.0003', 0, 3, NULL, 3, 3, '2025-07-15 00:00:00', -1, 'Show the week number on every time sheet.', NULL, 0, NULL, '215', NULL, NULL);
INSERT INTO ProjectStatus (ID, OpenDate, CloseDate, Status, StatusDate, Priority, RequestType, Project, FixRelease, ReportedRelease, IsBeta, AssignedTo, RequestedBy, CreatedBy, ModifiedBy, DateLastModified, CloseCode, Description, POID, IsCustomer, Title, PhoneNumber, ComputerName, DeptID) VALUES (3, '2025-09-01 00:00:00', '1899-12-30 00:00:00', 1, '2025-09-01 11:45:00', 2, 1, 1, '', '2.00.0000', 0, 2, NULL, 2, 2, '2025-09-01 00:00:00', -1, 'Map tiles stay blank when the tablet is offline.', 10, 0, NULL, '214', NULL, NULL);

INSERT INTO HistoryLog (LogNumber, ID, Date, Notes, Who) VALUES (1, 1, '2025-03-10 10:02:00', 'New Incident Opened', 2);
INSERT INTO HistoryLog (LogNumber, ID, Date, Notes, Who) VALUES (2, 1, '2025-03-18 15:30:00', 'STATUS Change: Closed', 2);
INSERT INTO HistoryLog (LogNumber, ID, Date, Notes, Who) VALUES (3, 2, '2025-07-14 13:20:00', 'New Incident Opened', 3);
INSERT INTO HistoryLog (LogNumber, ID, Date, Notes, Who) VALUES (4, 2, '2025-07-15 09:10:00', 'STATUS Change: Being Worked', 3);
INSERT INTO HistoryLog (LogNumber, ID, Date, Notes, Who) VALUES (5, 3, '2025-09-01 11:45:00', 'New Incident Opened', 2);
