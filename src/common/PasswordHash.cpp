/*
 * Stores and checks user passwords through libsodium's crypto_pwhash_str text form, which carries
 * the algorithm, version, memory, passes and lanes. hashPassword uses the interactive limits, or
 * the minimum limits after setFastHashing(true). verifyPassword first has withinLimits check the
 * text, so only hashes no costlier than the interactive ones reach libsodium. ensureSodium runs
 * sodium_init once per process before either library call.
 */
#include "common/PasswordHash.h"

#include "common/AppError.h"

#include <QByteArray>
#include <QRegularExpression>
#include <sodium.h>

namespace {
bool s_fast = false; // only tests lower the limits

void ensureSodium()
{
    // Initialised once per process; a failing result stays stored, so every later call throws
    // again.
    static const int rc = sodium_init();
    if (rc < 0)
        throw AppError(ErrNo::Generic, "The password library could not be initialised.");
}
} // namespace

void PasswordHash::setFastHashing(bool fast)
{
    s_fast = fast;
}

bool PasswordHash::fastHashing()
{
    return s_fast;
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
    // The buffer holds a zero-terminated ASCII text, which is read up to its terminator.
    return QString::fromLatin1(out);
}

bool PasswordHash::verifyPassword(const QString& password, const QString& storedHash)
{
    // A hash asking for more work than the program's own would hold the login for minutes.
    if (!isPasswordHash(storedHash) || !withinLimits(storedHash))
        return false;
    ensureSodium();
    const QByteArray pw = password.toUtf8();
    // Latin-1 loses nothing here, because the form check admits only ASCII characters.
    const QByteArray hash = storedHash.toLatin1();
    return crypto_pwhash_str_verify(hash.constData(), pw.constData(), size_t(pw.size())) == 0;
}

bool PasswordHash::isPasswordHash(const QString& text)
{
    return (text.startsWith("$argon2id$") || text.startsWith("$argon2i$")) &&
           text.size() < crypto_pwhash_STRBYTES;
}

bool PasswordHash::withinLimits(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^\\$(argon2id|argon2i)\\$v=19\\$m=(\\d{1,10}),t=(\\d{1,10}),p=(\\d{1,3})\\$"
                       "[A-Za-z0-9+/]+\\$[A-Za-z0-9+/]+$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch() || !isPasswordHash(text))
        return false;
    const bool id = m.captured(1) == QLatin1String("argon2id");
    const qulonglong memKiB = m.captured(2).toULongLong();
    const qulonglong ops = m.captured(3).toULongLong();
    const qulonglong lanes = m.captured(4).toULongLong();
    // m= counts KiB while the libsodium limit is in bytes, hence the division by 1024. The
    // ten-digit caps keep toULongLong from overflowing. Test hashes made at the minimum limits
    // pass too, since only upper bounds and at least one pass are checked.
    const qulonglong maxMemKiB =
        (id ? crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE : crypto_pwhash_argon2i_MEMLIMIT_INTERACTIVE) /
        1024;
    const qulonglong maxOps =
        id ? crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE : crypto_pwhash_argon2i_OPSLIMIT_INTERACTIVE;
    return lanes == 1 && memKiB <= maxMemKiB && ops >= 1 && ops <= maxOps;
}
