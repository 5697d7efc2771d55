-- Field rules of the window frmReleases.
-- Releases: the product and the release number (both required) are chosen for a new release only; the
-- date (required) and the comments are edited in New and Modify.
-- DisableOn 0 = editable and required in New and Modify, 2 = editable and required in New only,
-- 4 = editable and optional while the record is edited, 3 = never editable.
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmReleases', 'cboProduct', 0, 2, 50, 'Product Name', 1);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmReleases', 'txtRelease', 0, 2, 20, 'Release Number', 2);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmReleases', 'txtReleaseDate', 0, 0, 10, 'Release Date', 3);
INSERT INTO FormFieldsDisabled (FormName, FieldName, TabNumber, DisableOn, FieldSize, Description, FieldSequence) VALUES ('frmReleases', 'txtComments', 0, 4, 255, 'Comments', 4);
