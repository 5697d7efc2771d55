-- Field rules of the window frmContacts.
-- Contacts: company, last and first name (required) and every other box and the option pair are edited
-- in New and Modify; the list of the products held and its grid are only shown.
-- DisableOn 0 = editable and required in New and Modify, 2 = editable and required in New only,
-- 4 = editable and optional while the record is edited, 3 = never editable.
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmContacts', 'txtCompanyName', 0, 0, 50, 'Company Name', 1);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmContacts', 'txtLastName', 0, 0, 50, 'Last Name', 2);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmContacts', 'txtFirstName', 0, 0, 50, 'First Name', 3);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmContacts', 'txtAddress', 0, 4, 50, 'Address', 4);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmContacts', 'txtCity', 0, 4, 50, 'City', 5);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmContacts', 'txtState', 0, 4, 20, 'State', 6);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmContacts', 'txtZIP', 0, 4, 10, 'ZIP', 7);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmContacts', 'txtPhone', 0, 4, 20, 'Phone', 8);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmContacts', 'txtEmail', 0, 4, 100, 'Email', 9);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmContacts', 'optReqType', 0, 4, NULL, 'Customer or Internal User', 10);
