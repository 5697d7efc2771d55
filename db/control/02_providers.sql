-- Database providers offered by the database selection window. Both file-database providers open an
-- SQLite file; row 5's driver name must contain "MySQL" (it selects the MySQL dialect and MariaDB).

INSERT INTO DataProviders (ID, Description, ProviderName, IsSupported) VALUES (1, 'Database File (Jet 3.51 format)', '', 0);
INSERT INTO DataProviders (ID, Description, ProviderName, IsSupported) VALUES (2, 'Database File', '', -1);
INSERT INTO DataProviders (ID, Description, ProviderName, IsSupported) VALUES (3, 'Microsoft SQL Server', '', 0);
INSERT INTO DataProviders (ID, Description, ProviderName, IsSupported) VALUES (4, 'Oracle', '', 0);
INSERT INTO DataProviders (ID, Description, ProviderName, IsSupported) VALUES (5, 'MySQL / MariaDB Server', 'MySQL ODBC 3.51 Driver', -1);
