#pragma once

#include <QString>
#include <exception>

// The one error type of the program: the number the error traps test and its text.
// The data layer maps engine errors onto the numbers the program knows (3021, 3704, 3197 ...).
struct AppError : std::exception
{
    int number = 0;
    QString text;
    QString source;

    AppError() = default;
    AppError(int n, QString t, QString src = {}) : number(n), text(std::move(t)), source(std::move(src))
    {
        m_what = text.toUtf8();
    }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QByteArray m_what;
};

// Error numbers tested by the error traps.
namespace ErrNo {
constexpr int NoCurrentRecord = 3021;
constexpr int RecordDeleted = 3167;
constexpr int ObjectClosed = 3704;
constexpr int RecordLocked = 3260;
constexpr int RecordLockedAlt = 3168;
constexpr int ChangedByAnotherUser = 3197;
constexpr int NoSuchTable = 3078;
constexpr int NoSuchColumn = 3061;
constexpr int DuplicateKey = 3022;
constexpr int CannotOpenDatabase = 3044;
constexpr int ConnectionLost = 3151;   // the server dropped the connection; made again, the work was not
constexpr int OutcomeNotKnown = 32110; // a commit went with the link; whether it was stored is not known yet
constexpr int FileNotFound = 53;
constexpr int PathNotFound = 76;
constexpr int CommonDialogCancel = 32755;
constexpr int ProviderNotSupported = 3706;
constexpr int Generic = 5;
// Answers of the database or its files that are no fault of the program: the text says the cause in plain
// words first, then what the engine said. Told to the user with the edit kept, never the end of the program.
constexpr int DiskFull = 32120;      // the disk that holds the database (or the server's) is full
constexpr int DiskFailed = 32121;    // the disk or share failed a read or a write, or its locks
constexpr int NotWritable = 32122;   // the database file, its folder or the server takes no changes
constexpr int NotGranted = 32123;    // the account is not granted the statement
constexpr int FileRefused = 32124;   // the file layer would not use a file beside the database
constexpr int OutOfMemory = 32125;   // the engine ran out of memory
constexpr int FileNotOpened = 32126; // a file of the database could not be opened
constexpr bool isDatabaseCondition(int number)
{
    return number >= DiskFull && number <= FileNotOpened;
}
} // namespace ErrNo
