-- Field rules of the window frmUsers.
-- Users: type, login name and password are required in New and Modify; first and last name, extension,
-- e-mail address and job title are optional; the ID (drawn at save) and the date are only shown.
-- DisableOn 0 = editable and required in New and Modify, 4 = editable and optional while the record is
-- edited, 3 = never editable. The password's size is that of the typed password, not of its stored hash.
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmUsers', 'txtID', 0, 3, NULL, 'User ID', 1);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmUsers', 'txtFirstName', 0, 4, 50, 'First Name', 2);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmUsers', 'txtLastName', 0, 4, 50, 'Last Name', 3);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmUsers', 'cboType', 0, 0, 0, 'User Type', 4);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmUsers', 'txtUserName', 0, 0, 30, 'User/Login Name', 5);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmUsers', 'txtPassword', 0, 0, 50, 'Password', 6);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmUsers', 'txtExt', 0, 4, 20, 'Phone Number or Ext', 7);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmUsers', 'txtEmail', 0, 4, 100, 'Email Address', 8);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmUsers', 'cboJobTitle', 0, 4, 0, 'Job Title', 9);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmUsers', 'txtUpdate', 0, 3, NULL, 'Date of Last Update', 10);
