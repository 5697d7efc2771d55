/*
 * Reads the update public key from the per-user setting, falling back to the build's key, and
 * checks a detached signature file against a file's bytes with libsodium. verify() returns false
 * with a reason at the first check that fails: key length, signature file, signature size,
 * readable file, library start, then the signature itself.
 */
#include "server/UpdateSignature.h"

#include "BuildInfo.h"
#include "common/AppGlobals.h"
#include "common/CommonUtilities.h"

#include <QFile>

#include <sodium.h>

QByteArray UpdateSignature::publicKey()
{
    const QString text =
        GetSetting(gstrEXEName, "Updates", "PublicKey", QStringLiteral(MARVOLAN_UPDATE_PUBLIC_KEY)).trimmed();
    const auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Any base64 error or a key of the wrong length gives an empty key, which verify() then
    // refuses.
    if (!decoded || decoded.decoded.size() != crypto_sign_PUBLICKEYBYTES)
        return {};
    return decoded.decoded;
}

bool UpdateSignature::verify(const QString& file, const QString& signaturePath, const QByteArray& key,
                             QString* why)
{
    auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (key.size() != crypto_sign_PUBLICKEYBYTES)
        return refuse(QStringLiteral("no public key for updates is set"));
    QFile sigFile(signaturePath);
    if (!sigFile.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("no signature"));
    // One byte more than a signature is asked for, so a longer file reads 65 bytes and fails the
    // size check rather than being cut to 64.
    const QByteArray sig = sigFile.read(crypto_sign_BYTES + 1);
    if (sig.size() != crypto_sign_BYTES)
        return refuse(QStringLiteral("the signature is not an Ed25519 signature"));
    QFile data(file);
    if (!data.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("the file cannot be read"));
    // Mapped, not read: a program file of a few hundred megabytes is not copied into memory.
    const qint64 size = data.size();
    static const uchar empty = 0;
    // A zero-length file is not mapped; a valid pointer with length 0 still lets its signature be
    // checked.
    const uchar* bytes = size > 0 ? data.map(0, size) : &empty;
    if (!bytes)
        return refuse(QStringLiteral("the file cannot be read"));
    // sodium_init() may be called again after a first success; only a negative result means the
    // library cannot be used.
    if (sodium_init() < 0)
        return refuse(QStringLiteral("the signature library cannot start"));
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.constData()), bytes,
                                    static_cast<unsigned long long>(size),
                                    reinterpret_cast<const unsigned char*>(key.constData())) != 0)
        return refuse(QStringLiteral("the signature does not match"));
    return true;
}
