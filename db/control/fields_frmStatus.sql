-- Field rules of the window frmStatus.
-- Status codes: the code is drawn at save time and only shown, as is the date; the description (required)
-- and both check boxes are edited in New and Modify.
-- DisableOn 0 = editable and required in New and Modify, 2 = editable and required in New only,
-- 4 = editable and optional while the record is edited, 3 = never editable.
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmStatus', 'txtStatusCode', 0, 3, NULL, 'Status Code', 1);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmStatus', 'txtDescription', 0, 0, 50, 'Description', 2);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmStatus', 'chkType', 0, 4, NULL, 'Closed Code', 3);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmStatus', 'chkInactive', 0, 4, NULL, 'Inactive', 4);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmStatus', 'txtUpdate', 0, 3, NULL, 'Date of Last Update', 5);
