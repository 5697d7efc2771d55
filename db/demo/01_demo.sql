-- Demo data: a small support desk. User passwords are set by the set-up tool (hashed), never here.

INSERT INTO Departments (DepartmentNo, Department, Dept, IsInactive, DateOfLastUpdate) VALUES (1, 'Customer Support', 'Support', 0, '2025-01-06 09:00:00');
INSERT INTO Departments (DepartmentNo, Department, Dept, IsInactive, DateOfLastUpdate) VALUES (2, 'Software Development', 'Dev', 0, '2025-01-06 09:00:00');
INSERT INTO Departments (DepartmentNo, Department, Dept, IsInactive, DateOfLastUpdate) VALUES (3, 'Accounting', 'Acct', 0, '2025-01-06 09:00:00');
INSERT INTO Departments (DepartmentNo, Department, Dept, IsInactive, DateOfLastUpdate) VALUES (4, 'Shipping and Receiving', 'Ship', -1, '2025-01-06 09:00:00');

INSERT INTO Projects (ID, Description, Comments, StartDate, IsActive) VALUES (1, 'Order Entry', 'Order entry and invoicing', '2023-04-03 00:00:00', -1);
INSERT INTO Projects (ID, Description, Comments, StartDate, IsActive) VALUES (2, 'Warehouse Manager', 'Stock and picking lists', '2024-02-12 00:00:00', -1);
INSERT INTO Projects (ID, Description, Comments, StartDate, IsActive) VALUES (3, 'Legacy Payroll', 'No longer sold', '2019-09-02 00:00:00', 0);

INSERT INTO Releases (Project, `Release`, ReleaseDate, Comments) VALUES (1, '3.01.0000', '2025-03-14 00:00:00', 'Spring release');
INSERT INTO Releases (Project, `Release`, ReleaseDate, Comments) VALUES (1, '3.02.0000', '2025-09-19 00:00:00', 'Autumn release');
INSERT INTO Releases (Project, `Release`, ReleaseDate, Comments) VALUES (1, '3.02.0105', '2025-11-07 00:00:00', 'Maintenance release');
INSERT INTO Releases (Project, `Release`, ReleaseDate, Comments) VALUES (2, '1.00.0000', '2024-06-28 00:00:00', 'First release');
INSERT INTO Releases (Project, `Release`, ReleaseDate, Comments) VALUES (2, '1.01.0000', '2025-05-30 00:00:00', NULL);
INSERT INTO Releases (Project, `Release`, ReleaseDate, Comments) VALUES (3, '7.04.0012', '2021-01-15 00:00:00', 'Last release');

INSERT INTO Employees (EmployeeNo, LastName, FirstName, DepartmentNo, Title, Ext, UserID, ComputerName, Email, `Terminated`, DateOfLastUpdate, EmployeeType) VALUES (100, 'Baker', 'Alice', 1, 'Support Manager', '2101', 'admin', 'SUP-01', 'alice.baker@example.com', 0, '2025-01-06 09:00:00', 2);
INSERT INTO Employees (EmployeeNo, LastName, FirstName, DepartmentNo, Title, Ext, UserID, ComputerName, Email, `Terminated`, DateOfLastUpdate, EmployeeType) VALUES (101, 'Smith', 'John', 1, 'Support Analyst', '2102', 'jsmith', 'SUP-02', 'john.smith@example.com', 0, '2025-01-06 09:00:00', 1);
INSERT INTO Employees (EmployeeNo, LastName, FirstName, DepartmentNo, Title, Ext, UserID, ComputerName, Email, `Terminated`, DateOfLastUpdate, EmployeeType) VALUES (102, 'Chen', 'Mei', 2, 'Software Developer', '2201', 'mchen', 'DEV-01', 'mei.chen@example.com', 0, '2025-01-06 09:00:00', 3);
INSERT INTO Employees (EmployeeNo, LastName, FirstName, DepartmentNo, Title, Ext, UserID, ComputerName, Email, `Terminated`, DateOfLastUpdate, EmployeeType) VALUES (103, 'Garcia', 'Pablo', 3, 'Accountant', '2301', 'pgarcia', 'ACC-01', 'pablo.garcia@example.com', 0, '2025-01-06 09:00:00', 4);
INSERT INTO Employees (EmployeeNo, LastName, FirstName, DepartmentNo, Title, Ext, UserID, ComputerName, Email, `Terminated`, DateOfLastUpdate, EmployeeType) VALUES (104, 'Okafor', 'Grace', 3, 'Accounts Clerk', '2302', 'gokafor', 'ACC-02', 'grace.okafor@example.com', 0, '2025-01-06 09:00:00', 4);
INSERT INTO Employees (EmployeeNo, LastName, FirstName, DepartmentNo, Title, Ext, UserID, ComputerName, Email, `Terminated`, DateOfLastUpdate, EmployeeType) VALUES (105, 'Novak', 'Peter', 4, 'Shipping Clerk', '2401', 'pnovak', 'SHP-01', 'peter.novak@example.com', -1, '2025-06-30 16:00:00', 0);

INSERT INTO UserNames (ID, UserName, UserType, FirstName, LastName, Name, Password, Ext, Email, JobTitleID, IsActive, DateOfLastUpdate, DepartmentNo, Manager, MgrID) VALUES (1, 'admin', 2, 'Alice', 'Baker', 'Alice Baker', '', '2101', 'alice.baker@example.com', 4, -1, '2025-01-06 09:00:00', 1, -1, NULL);
INSERT INTO UserNames (ID, UserName, UserType, FirstName, LastName, Name, Password, Ext, Email, JobTitleID, IsActive, DateOfLastUpdate, DepartmentNo, Manager, MgrID) VALUES (2, 'jsmith', 1, 'John', 'Smith', 'John Smith', '', '2102', 'john.smith@example.com', 1, -1, '2025-01-06 09:00:00', 1, 0, 1);
INSERT INTO UserNames (ID, UserName, UserType, FirstName, LastName, Name, Password, Ext, Email, JobTitleID, IsActive, DateOfLastUpdate, DepartmentNo, Manager, MgrID) VALUES (3, 'mchen', 3, 'Mei', 'Chen', 'Mei Chen', '', '2201', 'mei.chen@example.com', 2, -1, '2025-01-06 09:00:00', 2, 0, 1);
INSERT INTO UserNames (ID, UserName, UserType, FirstName, LastName, Name, Password, Ext, Email, JobTitleID, IsActive, DateOfLastUpdate, DepartmentNo, Manager, MgrID) VALUES (4, 'pgarcia', 4, 'Pablo', 'Garcia', 'Pablo Garcia', '', '2301', 'pablo.garcia@example.com', 1, -1, '2025-01-06 09:00:00', 3, 0, 1);
INSERT INTO UserNames (ID, UserName, UserType, FirstName, LastName, Name, Password, Ext, Email, JobTitleID, IsActive, DateOfLastUpdate, DepartmentNo, Manager, MgrID) VALUES (5, 'pnovak', 0, 'Peter', 'Novak', 'Peter Novak', '', '2401', 'peter.novak@example.com', 1, 0, '2025-06-30 16:00:00', 4, 0, 1);

INSERT INTO POs (ID, ProjectNo, PONumber, Hours, RemainingHours) VALUES (100, 1, 'PO-2025-014', 120, 46.5);
INSERT INTO POs (ID, ProjectNo, PONumber, Hours, RemainingHours) VALUES (101, 1, 'PO-2025-031', 40, 40);
INSERT INTO POs (ID, ProjectNo, PONumber, Hours, RemainingHours) VALUES (102, 2, 'PO-2025-022', 80, 12);

INSERT INTO Contacts (CustomerID, ID, CompanyName, LastName, FirstName, Address1, Address2, City, State, ZIP, Phone, Email, IsCustomer) VALUES (100, 1, 'Harbor Foods Ltd', 'Lindqvist', 'Erik', '12 Pier Road', NULL, 'Portland', 'OR', '97201', '503-555-0142', 'erik.lindqvist@example.org', -1);
INSERT INTO Contacts (CustomerID, ID, CompanyName, LastName, FirstName, Address1, Address2, City, State, ZIP, Phone, Email, IsCustomer) VALUES (101, 2, 'Summit Outdoor Supply', 'Alvarez', 'Rosa', '400 Ridge Ave', 'Suite 3', 'Denver', 'CO', '80202', '303-555-0199', 'rosa.alvarez@example.org', -1);
INSERT INTO Contacts (CustomerID, ID, CompanyName, LastName, FirstName, Address1, Address2, City, State, ZIP, Phone, Email, IsCustomer) VALUES (102, 3, 'Brightline Consulting', 'Mensah', 'Kofi', '9 Market St', NULL, 'Boston', 'MA', '02108', '617-555-0107', 'kofi.mensah@example.org', 0);

INSERT INTO Licenses (CustomerID, ProductID) VALUES (100, 1);
INSERT INTO Licenses (CustomerID, ProductID) VALUES (100, 2);
INSERT INTO Licenses (CustomerID, ProductID) VALUES (101, 1);

INSERT INTO SpecialNumbers (`Type`, Name, Ext, DateOfLastUpdate) VALUES (1, 'Building Security', '2999', '2025-01-06 09:00:00');
INSERT INTO SpecialNumbers (`Type`, Name, Ext, DateOfLastUpdate) VALUES (2, 'Database Vendor Hotline', '1-800-555-0110', '2025-01-06 09:00:00');
INSERT INTO SpecialNumbers (`Type`, Name, Ext, DateOfLastUpdate) VALUES (3, 'Main Conference Room', '2050', '2025-01-06 09:00:00');
INSERT INTO SpecialNumbers (`Type`, Name, Ext, DateOfLastUpdate) VALUES (4, 'Support Desk Fax', '2100', '2025-01-06 09:00:00');

-- Incidents: open ones hold the zero date as close date, close reason -1 and no fix release.
INSERT INTO Tickets (TicketID, OpenDate, CloseDate, Status, StatusDate, Priority, RequestType, Project, FixRelease, ReportedRelease, IsBeta, AssignedTo, RequestedBy, CreatedBy, ModifiedBy, DateLastModified, CloseCode, Description, POID, IsCustomer, Title, PhoneNumber, ComputerName, DeptID) VALUES (1, '2025-10-01 00:00:00', '2025-10-20 00:00:00', 3, '2025-10-20 14:12:00', 2, 1, 1, '3.02.0105', '3.02.0000', 0, 3, 103, 1, 3, '2025-10-20 00:00:00', 1, 'Invoice totals are rounded twice when a discount applies.; Seen on every invoice with a line discount.', 100, 0, 'Accountant', '2301', 'ACC-01', 3);
INSERT INTO Tickets (TicketID, OpenDate, CloseDate, Status, StatusDate, Priority, RequestType, Project, FixRelease, ReportedRelease, IsBeta, AssignedTo, RequestedBy, CreatedBy, ModifiedBy, DateLastModified, CloseCode, Description, POID, IsCustomer, Title, PhoneNumber, ComputerName, DeptID) VALUES (2, '2025-11-03 00:00:00', '1899-12-30 00:00:00', 2, '2025-11-04 10:30:00', 3, 1, 2, '', '1.01.0000', 0, 2, 104, 1, 2, '2025-11-04 00:00:00', -1, 'Picking list prints the bin location of the previous item.', 102, 0, 'Accounts Clerk', '2302', 'ACC-02', 3);
INSERT INTO Tickets (TicketID, OpenDate, CloseDate, Status, StatusDate, Priority, RequestType, Project, FixRelease, ReportedRelease, IsBeta, AssignedTo, RequestedBy, CreatedBy, ModifiedBy, DateLastModified, CloseCode, Description, POID, IsCustomer, Title, PhoneNumber, ComputerName, DeptID) VALUES (3, '2025-11-18 00:00:00', '1899-12-30 00:00:00', 1, '2025-11-18 08:45:00', 4, 2, 1, '', '3.02.0105', -1, NULL, 103, 1, 1, '2025-11-18 00:00:00', -1, 'Please add a due-date column to the open orders list.', 101, 0, 'Accountant', '2301', 'ACC-01', 3);
INSERT INTO Tickets (TicketID, OpenDate, CloseDate, Status, StatusDate, Priority, RequestType, Project, FixRelease, ReportedRelease, IsBeta, AssignedTo, RequestedBy, CreatedBy, ModifiedBy, DateLastModified, CloseCode, Description, POID, IsCustomer, Title, PhoneNumber, ComputerName, DeptID) VALUES (4, '2025-12-01 00:00:00', '1899-12-30 00:00:00', 4, '2025-12-02 11:00:00', 1, 1, 1, '', '3.02.0105', 0, 3, 101, 2, 3, '2025-12-02 00:00:00', -1, 'Order entry stops responding when a customer has more than 500 open orders.', 100, -1, 'Support Analyst', '2102', 'SUP-02', 1);
INSERT INTO Tickets (TicketID, OpenDate, CloseDate, Status, StatusDate, Priority, RequestType, Project, FixRelease, ReportedRelease, IsBeta, AssignedTo, RequestedBy, CreatedBy, ModifiedBy, DateLastModified, CloseCode, Description, POID, IsCustomer, Title, PhoneNumber, ComputerName, DeptID) VALUES (5, '2025-12-08 00:00:00', '2025-12-09 00:00:00', 3, '2025-12-09 16:20:00', 3, 3, 2, '', '1.01.0000', 0, 2, 104, 2, 2, '2025-12-09 00:00:00', 2, 'How do I reprint a packing slip?', 102, 0, 'Accounts Clerk', '2302', 'ACC-02', 3);

INSERT INTO HistoryLog (LogNumber, ID, `Date`, Notes, Who) VALUES (1, 1, '2025-10-01 09:14:00', 'New Incident Opened', 103);
INSERT INTO HistoryLog (LogNumber, ID, `Date`, Notes, Who) VALUES (2, 1, '2025-10-02 10:05:00', 'STATUS Change: In Progress', 103);
INSERT INTO HistoryLog (LogNumber, ID, `Date`, Notes, Who) VALUES (3, 1, '2025-10-20 14:12:00', 'STATUS Change: Closed', 103);
INSERT INTO HistoryLog (LogNumber, ID, `Date`, Notes, Who) VALUES (4, 2, '2025-11-03 13:40:00', 'New Incident Opened', 104);
INSERT INTO HistoryLog (LogNumber, ID, `Date`, Notes, Who) VALUES (5, 2, '2025-11-04 10:30:00', 'STATUS Change: In Progress', 104);
INSERT INTO HistoryLog (LogNumber, ID, `Date`, Notes, Who) VALUES (6, 3, '2025-11-18 08:45:00', 'New Incident Opened', 103);
INSERT INTO HistoryLog (LogNumber, ID, `Date`, Notes, Who) VALUES (7, 4, '2025-12-01 15:02:00', 'New Incident Opened', 101);
INSERT INTO HistoryLog (LogNumber, ID, `Date`, Notes, Who) VALUES (8, 4, '2025-12-02 11:00:00', 'Customer sent a copy of the data - Comment Added', 101);
INSERT INTO HistoryLog (LogNumber, ID, `Date`, Notes, Who) VALUES (9, 4, '2025-12-02 11:00:00', 'STATUS Change: On Hold', 101);
INSERT INTO HistoryLog (LogNumber, ID, `Date`, Notes, Who) VALUES (10, 5, '2025-12-08 10:10:00', 'New Incident Opened', 104);
INSERT INTO HistoryLog (LogNumber, ID, `Date`, Notes, Who) VALUES (11, 5, '2025-12-09 16:20:00', 'STATUS Change: Closed', 104);
