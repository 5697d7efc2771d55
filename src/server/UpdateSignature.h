#pragma once

#include <QByteArray>
#include <QString>

// Detached Ed25519 signatures of downloaded updates: <file>.sig beside the file holds the 64-byte
// signature of its bytes, checked against the public key of the per-user setting [Updates] PublicKey
// (base64; the build's key when the setting is missing).
namespace UpdateSignature {

// The 32-byte public key; empty when none is set or the setting does not decode to a key.
QByteArray publicKey();

// True when signaturePath holds a valid signature of file's bytes under key. On false, why is set.
bool verify(const QString& file, const QString& signaturePath, const QByteArray& key, QString* why);

} // namespace UpdateSignature
