-- Each write leaves a mark in its own transaction: after a lost link the program looks for it to tell
-- whether the write was stored. Marks compare byte for byte; old ones are removed as copies connect.
CREATE TABLE WriteMarks (
    Mark CHAR(32) CHARACTER SET ascii COLLATE ascii_bin NOT NULL PRIMARY KEY,
    MarkedAt DATETIME NOT NULL,
    WriteKeys VARCHAR(255) CHARACTER SET ascii COLLATE ascii_bin NULL,
    INDEX WriteMarksAt (MarkedAt)
) ENGINE=InnoDB;
