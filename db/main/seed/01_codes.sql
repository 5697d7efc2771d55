-- Code tables every main database starts with. Status 3 is the closed status; close reason 1 is the
-- one under which a fix release is accepted; job titles of group 2 are offered for users.

INSERT INTO Status (StatusCode, Description, IsClosedCode, IsInactive) VALUES (1, 'Open', 0, 0);
INSERT INTO Status (StatusCode, Description, IsClosedCode, IsInactive) VALUES (2, 'In Progress', 0, 0);
INSERT INTO Status (StatusCode, Description, IsClosedCode, IsInactive) VALUES (3, 'Closed', -1, 0);
INSERT INTO Status (StatusCode, Description, IsClosedCode, IsInactive) VALUES (4, 'On Hold', 0, 0);
INSERT INTO Status (StatusCode, Description, IsClosedCode, IsInactive) VALUES (5, 'Waiting for Requester', 0, 0);

INSERT INTO ClosedCodes (Code, Description) VALUES (1, 'Fixed');
INSERT INTO ClosedCodes (Code, Description) VALUES (2, 'Works as Designed');
INSERT INTO ClosedCodes (Code, Description) VALUES (3, 'Duplicate');
INSERT INTO ClosedCodes (Code, Description) VALUES (4, 'Cannot Reproduce');
INSERT INTO ClosedCodes (Code, Description) VALUES (5, 'Withdrawn by Requester');

INSERT INTO Priorities (Priority, Description) VALUES (1, 'Critical');
INSERT INTO Priorities (Priority, Description) VALUES (2, 'High');
INSERT INTO Priorities (Priority, Description) VALUES (3, 'Normal');
INSERT INTO Priorities (Priority, Description) VALUES (4, 'Low');

INSERT INTO RequestType (`Type`, Description) VALUES (1, 'Problem Report');
INSERT INTO RequestType (`Type`, Description) VALUES (2, 'Enhancement Request');
INSERT INTO RequestType (`Type`, Description) VALUES (3, 'Question');
INSERT INTO RequestType (`Type`, Description) VALUES (4, 'Documentation');

INSERT INTO PhoneTypes (`Type`, Description) VALUES (1, 'Emergency');
INSERT INTO PhoneTypes (`Type`, Description) VALUES (2, 'Vendor Support');
INSERT INTO PhoneTypes (`Type`, Description) VALUES (3, 'Conference Room');
INSERT INTO PhoneTypes (`Type`, Description) VALUES (4, 'Fax');

INSERT INTO UserTypes (ID, UserType, Counter) VALUES (0, 'INACTIVE', 0);
INSERT INTO UserTypes (ID, UserType, Counter) VALUES (1, 'Assigned Incidents Only', 1);
INSERT INTO UserTypes (ID, UserType, Counter) VALUES (2, 'Administrator', 2);
INSERT INTO UserTypes (ID, UserType, Counter) VALUES (3, 'Contractor/Developer', 3);
INSERT INTO UserTypes (ID, UserType, Counter) VALUES (4, 'User', 4);

INSERT INTO JobTitles (ID, JobTitle, GroupID) VALUES (1, 'Support Analyst', 2);
INSERT INTO JobTitles (ID, JobTitle, GroupID) VALUES (2, 'Software Developer', 2);
INSERT INTO JobTitles (ID, JobTitle, GroupID) VALUES (3, 'Quality Assurance Analyst', 2);
INSERT INTO JobTitles (ID, JobTitle, GroupID) VALUES (4, 'Support Manager', 2);
INSERT INTO JobTitles (ID, JobTitle, GroupID) VALUES (5, 'Receptionist', 1);
INSERT INTO JobTitles (ID, JobTitle, GroupID) VALUES (6, 'Sales Representative', 1);
