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
} // namespace ErrNo
