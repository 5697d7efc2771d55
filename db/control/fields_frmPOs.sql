-- Field rules of the window frmPOs.
-- Purchase orders: product and order number are required for a new order; total hours (optional) and
-- remaining hours (required) are edited in New and Modify.
-- DisableOn 0 = editable and required in New and Modify, 2 = editable and required in New only,
-- 4 = editable and optional while the record is edited, 3 = never editable.
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmPOs', 'cboProduct', 0, 2, 255, 'Product Name', 1);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmPOs', 'txtPONumber', 0, 2, 100, 'Purchase Order Number', 2);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmPOs', 'txtHours', 0, 4, 30, 'Total Project Hours', 3);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmPOs', 'txtRemainingHours', 0, 0, 30, 'Project Hours Remaining', 4);
