-- Field rules of the window frmRequest.
-- Request types: the type is drawn at save time and only shown, as is the date of the last update; the
-- description is edited in New and Modify and required.
-- DisableOn 0 = editable and required in New and Modify, 2 = editable and required in New only,
-- 4 = editable and optional while the record is edited, 3 = never editable.
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmRequest', 'txtType', 0, 3, NULL, 'Type Code', 1);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmRequest', 'txtDescription', 0, 0, 50, 'Description', 2);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmRequest', 'txtUpdate', 0, 3, NULL, 'Date of Last Update', 3);
