-- Field rules of the window frmEmployees.
-- Employees: the number is typed (or NEW) for a new employee only; last and first name are required,
-- the rest optional, in New and Modify; the date is only shown.
-- DisableOn 0 = editable and required in New and Modify, 2 = editable and required in New only,
-- 4 = editable and optional while the record is edited, 3 = never editable.
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmEmployees', 'txtEmployeeNo', 0, 2, 12, 'Employee Number', 1);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmEmployees', 'txtLastName', 0, 0, 100, 'Last Name', 2);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmEmployees', 'txtFirstName', 0, 0, 100, 'First Name', 3);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmEmployees', 'cboDept', 0, 4, 255, 'Department', 4);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmEmployees', 'txtTitle', 0, 4, 255, 'Job Title', 5);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmEmployees', 'txtPhone', 0, 4, 50, 'Phone Number/Extension', 6);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmEmployees', 'txtUserID', 0, 4, 100, 'Computer Login ID', 7);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmEmployees', 'txtComputerName', 0, 4, 100, 'Computer Name', 8);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmEmployees', 'txtEmail', 0, 4, 255, 'Email Address', 9);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmEmployees', 'chkTerminated', 0, 4, NULL, 'Terminated Employee', 10);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmEmployees', 'txtDateofLastUpdate', 0, 3, NULL, 'Date of Last Update', 11);
