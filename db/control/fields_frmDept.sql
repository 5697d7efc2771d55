-- Field rules of the window frmDept.
-- Departments: the number is typed (or NEW) for a new department only and never changed; the full and
-- short names (required) and the inactive box are edited in New and Modify; the date is only shown.
-- DisableOn 0 = editable and required in New and Modify, 2 = editable and required in New only,
-- 4 = editable and optional while the record is edited, 3 = never editable.
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmDept', 'txtDepartmentNo', 0, 2, 10, 'Department Number', 1);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmDept', 'txtDepartment', 0, 0, 50, 'Full Department Name', 2);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmDept', 'txtDeptShort', 0, 0, 20, 'Short Department Name', 3);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmDept', 'chkInactive', 0, 4, NULL, 'Inactive', 4);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmDept', 'txtUpdate', 0, 3, NULL, 'Date of Last Update', 5);
