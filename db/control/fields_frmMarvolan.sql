-- Field rules of the incident window frmMarvolan.
-- Tab 0 edits the incident: DisableOn 0 = editable and required in New and Modify, 4 = editable and
-- optional while the tab is being edited, 3 = never editable. The close reason and the fix release are
-- unlocked by the window's own close rules. The header (tab 0 rows, cleared with the incident) and the
-- contact tab (tab 2) are display only.
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'cboRequestor', 0, 0, 50, 'Requestor', 1);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'cboProject', 0, 0, 50, 'Product', 2);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'cboAssigned', 0, 4, NULL, 'Assigned To', 3);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'cboStatus', 0, 0, 50, 'Status', 4);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'txtReportedRelease', 0, 4, 50, 'Reported Release', 5);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'cboRequest', 0, 0, 50, 'Request Type', 6);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'cboPriority', 0, 0, 50, 'Priority', 7);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'txtDescription', 0, 0, 16000, 'Description', 8);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'txtComment', 0, 4, 16000, 'Comment', 9);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'cboClosed', 0, 3, NULL, 'Close Reason', 10);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'txtFixRelease', 0, 3, 50, 'Fix Release', 11);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'chkBeta', 0, 3, NULL, 'Beta Release', 12);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'txtTicketNo', 0, 3, NULL, 'Incident No', 20);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'txtStatusDate', 0, 3, NULL, 'Status Date', 21);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'txtOpenDate', 0, 3, NULL, 'Requested', 22);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'txtCloseDate', 0, 3, NULL, 'Resolved', 23);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'txtDayOpen', 0, 3, NULL, 'Days Open', 24);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'txtWorkDays', 0, 3, NULL, 'Week Days', 25);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'optReqType', 2, 3, NULL, 'Customer or Internal User', 30);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'txtCompanyName', 2, 3, NULL, 'Company Name', 31);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'txtContactName', 2, 3, NULL, 'Contact Name', 32);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'txtAddress', 2, 3, NULL, 'Address', 33);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'txtTitle', 2, 3, NULL, 'Title', 34);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'txtPhone', 2, 3, NULL, 'Phone', 35);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'cboPO', 2, 3, NULL, 'Purchase Order No', 36);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'cboDept', 2, 3, NULL, 'Department', 37);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmMarvolan', 'txtComputerName', 2, 3, NULL, 'Computer Name', 38);
