#include "common/PasswordHash.h"

#include "common/AppError.h"

#include <QByteArray>
#include <sodium.h>

namespace {
int s_fast = -1; // -1: not decided yet, read from the environment

void ensureSodium()
{
    static const int rc = sodium_init();
    if (rc < 0)
        throw AppError(ErrNo::Generic, "The password library could not be initialised.");
}
} // namespace

void PasswordHash::setFastHashing(bool fast)
{
    s_fast = fast ? 1 : 0;
}

bool PasswordHash::fastHashing()
{
    if (s_fast < 0)
        s_fast = qEnvironmentVariable("MARVOLAN_PWHASH_FAST") == "1" ? 1 : 0;
    return s_fast == 1;
}

QString PasswordHash::hashPassword(const QString& password)
{
    ensureSodium();
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const bool fast = fastHashing();
    const unsigned long long ops = fast ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const size_t mem = fast ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (crypto_pwhash_str(out, pw.constData(), size_t(pw.size()), ops, mem) != 0)
        throw AppError(ErrNo::Generic, "The password could not be stored (out of memory).");
    return QString::fromLatin1(out);
}

bool PasswordHash::verifyPassword(const QString& password, const QString& storedHash)
{
    if (!isPasswordHash(storedHash))
        return false;
    ensureSodium();
    const QByteArray pw = password.toUtf8();
    const QByteArray hash = storedHash.toLatin1();
    return crypto_pwhash_str_verify(hash.constData(), pw.constData(), size_t(pw.size())) == 0;
}

bool PasswordHash::isPasswordHash(const QString& text)
{
    return (text.startsWith("$argon2id$") || text.startsWith("$argon2i$")) &&
           text.size() < crypto_pwhash_STRBYTES;
}
