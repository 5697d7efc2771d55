-- Each write to a server leaves a mark in its own transaction (see the server's schema); a file database
-- cannot lose a commit on its way, and keeps the table so both engines have the same tables.
CREATE TABLE WriteMarks (
    Mark TEXT NOT NULL PRIMARY KEY,
    MarkedAt TEXT NOT NULL,
    WriteKeys TEXT
);

CREATE INDEX WriteMarksAt ON WriteMarks (MarkedAt);
