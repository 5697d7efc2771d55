-- Field rules of the window frmPassword.
-- Own information: full name and password are required in Modify, the extension is optional; the login
-- name and the date are only shown. DisableOn 0 = editable and required while modified, 4 = editable and
-- optional, 3 = never editable. The password's size is that of the typed password.
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmPassword', 'txtUserName', 0, 3, NULL, 'Logon User ID', 1);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmPassword', 'txtName', 0, 0, 100, 'Full Name', 2);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmPassword', 'txtPassword', 0, 0, 50, 'Password', 3);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmPassword', 'txtExt', 0, 4, 20, 'Phone Extension', 4);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmPassword', 'txtUpdate', 0, 3, NULL, 'Date of Last Update', 5);
