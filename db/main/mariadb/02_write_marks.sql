-- Each write leaves a mark in its own transaction: after a lost link the program looks for it to tell
-- whether the write was stored. Marks compare byte for byte; old ones are removed as copies connect.
-- The reserved row '~removed' comes with the table, in the same statement: its WriteKeys name this table
-- ("UTC", a UUID, the second it was made), its time is the newest time removed (UTC, as every mark's).
CREATE TABLE WriteMarks (
    Mark CHAR(32) CHARACTER SET ascii COLLATE ascii_bin NOT NULL PRIMARY KEY,
    MarkedAt DATETIME NOT NULL,
    WriteKeys VARCHAR(255) CHARACTER SET ascii COLLATE ascii_bin NULL,
    INDEX WriteMarksAt (MarkedAt)
) ENGINE=InnoDB
SELECT '~removed' AS Mark, UTC_TIMESTAMP() AS MarkedAt,
       CONCAT('UTC ', REPLACE(UUID(), '-', ''), ' ', UNIX_TIMESTAMP()) AS WriteKeys;
