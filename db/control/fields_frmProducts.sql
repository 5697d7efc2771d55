-- Field rules of the window frmProducts.
-- Products: the number is drawn at save time and only shown; the description (required), the comments,
-- the active box and the start date are edited in New and Modify.
-- DisableOn 0 = editable and required in New and Modify, 2 = editable and required in New only,
-- 4 = editable and optional while the record is edited, 3 = never editable.
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmProducts', 'txtID', 0, 3, NULL, 'Project ID', 1);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmProducts', 'txtDescription', 0, 0, 50, 'Project Description', 2);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmProducts', 'txtComments', 0, 4, 255, 'Comments', 3);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmProducts', 'chkIsActive', 0, 4, NULL, 'Active', 4);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmProducts', 'txtStartDate', 0, 4, 10, 'Project Start Date', 5);
