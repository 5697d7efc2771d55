-- The report catalogue: the reports each window's Print offers, by the name the list shows.
-- UserLevel: the lowest user type that sees the report (the user summary is for administrators).
-- DateRange: the preset period (10 this week, 20 this month, 90 all dates); UseStartDate and UseEndDate
-- show the calendars. Windows without rows (close codes, special numbers, purchase orders, contacts, own
-- information) answer that they have no reports.

INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (2, 'Incident Detail Grouped by Assignee', 'MainMenu', -1, 1, 0, 0, 0);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (5, 'Active Employee Phone List by First Name', 'MainMenu', -1, 1, 0, 0, 0);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (6, 'Active Employee Phone List by Last Name', 'MainMenu', -1, 1, 0, 0, 0);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (7, 'Active Employee Phone List by Department', 'MainMenu', -1, 1, 0, 0, 0);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (8, 'Status Code Report', 'MainMenu', -1, 1, 0, 0, 0);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (9, 'Department Report', 'MainMenu', -1, 1, 0, 0, 0);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (10, 'Active Employee Summary', 'MainMenu', -1, 1, 0, 0, 0);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (11, 'User Name Summary', 'MainMenu', -1, 2, 0, 0, 0);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (12, 'Request Type Report', 'MainMenu', -1, 1, 0, 0, 0);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (13, 'Open Incident Detail Grouped by Product', 'MainMenu', -1, 1, 90, -1, -1);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (14, 'Release Contents Report by Product, Release', 'MainMenu', -1, 1, 0, 0, 0);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (15, 'Incident Activity by Assignee', 'MainMenu', -1, 1, 10, -1, -1);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (16, 'Open Incident Summary Grouped by Product', 'MainMenu', -1, 1, 90, -1, -1);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (17, 'Open and Closed Incident Detail Grouped by Product', 'MainMenu', -1, 1, 20, -1, -1);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (18, 'Product Report', 'MainMenu', -1, 1, 0, 0, 0);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (19, 'Open and Closed Incident Summary Grouped by Product', 'MainMenu', -1, 1, 20, -1, -1);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (20, 'Release Report', 'MainMenu', -1, 1, 0, 0, 0);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (21, 'Incidents by Requester', 'MainMenu', -1, 1, 90, -1, -1);

INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (1, 'Incident Detail', 'frmMarvolan', -1, 1, 0, 0, 0);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (2, 'Incident Detail Grouped by Assignee', 'frmMarvolan', -1, 1, 0, 0, 0);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (13, 'Open Incident Detail Grouped by Product', 'frmMarvolan', -1, 1, 90, -1, -1);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (15, 'Incident Activity by Assignee', 'frmMarvolan', -1, 1, 10, -1, -1);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (16, 'Open Incident Summary Grouped by Product', 'frmMarvolan', -1, 1, 90, -1, -1);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (17, 'Open and Closed Incident Detail Grouped by Product', 'frmMarvolan', -1, 1, 20, -1, -1);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (19, 'Open and Closed Incident Summary Grouped by Product', 'frmMarvolan', -1, 1, 20, -1, -1);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (21, 'Incidents by Requester', 'frmMarvolan', -1, 1, 90, -1, -1);

INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (5, 'Active Employee Phone List by First Name', 'frmEmployees', -1, 1, 0, 0, 0);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (6, 'Active Employee Phone List by Last Name', 'frmEmployees', -1, 1, 0, 0, 0);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (7, 'Active Employee Phone List by Department', 'frmEmployees', -1, 1, 0, 0, 0);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (10, 'Active Employee Summary', 'frmEmployees', -1, 1, 0, 0, 0);

INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (11, 'User Name Summary', 'frmUsers', -1, 2, 0, 0, 0);

INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (13, 'Open Incident Detail Grouped by Product', 'frmProducts', -1, 1, 90, -1, -1);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (14, 'Release Contents Report by Product, Release', 'frmProducts', -1, 1, 0, 0, 0);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (16, 'Open Incident Summary Grouped by Product', 'frmProducts', -1, 1, 90, -1, -1);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (17, 'Open and Closed Incident Detail Grouped by Product', 'frmProducts', -1, 1, 20, -1, -1);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (18, 'Product Report', 'frmProducts', -1, 1, 0, 0, 0);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (19, 'Open and Closed Incident Summary Grouped by Product', 'frmProducts', -1, 1, 20, -1, -1);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (20, 'Release Report', 'frmProducts', -1, 1, 0, 0, 0);

INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (14, 'Release Contents Report by Product, Release', 'frmReleases', -1, 1, 0, 0, 0);
INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, UserLevel, DateRange, UseStartDate, UseEndDate) VALUES (20, 'Release Report', 'frmReleases', -1, 1, 0, 0, 0);
