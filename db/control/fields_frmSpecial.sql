-- Field rules of the window frmSpecial.
-- Special numbers: kind, name and number are required for a new row; a change edits the number only.
-- The date is only shown.
-- DisableOn 0 = editable and required in New and Modify, 2 = editable and required in New only,
-- 4 = editable and optional while the record is edited, 3 = never editable.
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmSpecial', 'cboType', 0, 2, 50, 'Type of Number', 1);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmSpecial', 'txtName', 0, 2, 255, 'Name or Location', 2);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmSpecial', 'txtPhone', 0, 0, 50, 'Phone or FAX Number', 3);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmSpecial', 'txtDateofLastUpdate', 0, 3, NULL, 'Date of Last Update', 4);
