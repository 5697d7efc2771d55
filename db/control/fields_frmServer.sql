-- Field rules of the window frmServer.
-- The server directory, the setup medium and the installation type are edited while the window is open
-- (it stays in Modify); the medium's file list and its count are only shown.
-- DisableOn 0 = editable and required in New and Modify, 4 = editable and optional while the record is
-- edited, 3 = never editable.
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmServer', 'txtServerDirectory', 0, 0, NULL, 'Server Directory Location', 1);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmServer', 'cboSourceDrive', 0, 0, NULL, 'Source Drive', 2);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmServer', 'optType', 0, 4, NULL, 'Type of Installation', 3);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmServer', 'lstFiles', 0, 3, NULL, 'Files to be Copied', 4);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmServer', 'txtFileCount', 0, 3, NULL, 'Number of Files to be Copied', 5);
