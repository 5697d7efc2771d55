-- Field rules of the window frmImport.
-- The import window is held in modify mode while it is open: the location of the project database is
-- edited there (DisableOn 1 = editable in Modify).
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmImport', 'txtFileName', 0, 1, NULL, 'Project Database Location', 1);
