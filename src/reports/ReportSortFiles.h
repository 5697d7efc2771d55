#pragma once

// SQLite's scratch files (a large report's sort in the temporary folder) seen from below: the system's
// reason for a read or write of one that failed. SQLite does not keep it when it tells the failure as a
// damaged database, as it does when a read fails with EIO.
class ReportSortFiles
{
public:
    // Connections opened from now on have their scratch files watched, whatever files layer is the
    // default when it is called; other files are left to that layer as they are.
    static void watch();
    // The system's error number of the last read or write of a scratch file that failed in this thread
    // since forget(); 0 when none did.
    static int lastError();
    static void forget();
};
