-- Field rules of the window frmCloseCodes.
-- Close codes: the code is drawn at save time and only shown; the description is edited in New and
-- Modify and required. The hidden date box has no row.
-- DisableOn 0 = editable and required in New and Modify, 2 = editable and required in New only,
-- 4 = editable and optional while the record is edited, 3 = never editable.
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmCloseCodes', 'txtCode', 0, 3, NULL, 'Close Code', 1);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmCloseCodes', 'txtDescription', 0, 0, 50, 'Description', 2);
