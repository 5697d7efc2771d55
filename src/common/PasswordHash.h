#pragma once

#include <QString>

// Stored user passwords: libsodium crypto_pwhash_str hashes (Argon2id, interactive limits). Tests lower
// the limits with the environment variable MARVOLAN_PWHASH_FAST=1 or setFastHashing(true); hashes made
// either way verify the same, since the limits travel inside the stored text.
namespace PasswordHash {
// The stored form of a password. Throws AppError when libsodium cannot hash (out of memory).
QString hashPassword(const QString& password);
// True when the password matches the stored hash; false for anything that is not a hash.
bool verifyPassword(const QString& password, const QString& storedHash);
// True when the text has the form of a stored hash.
bool isPasswordHash(const QString& text);
// Lowest limits, for tests only.
void setFastHashing(bool fast);
bool fastHashing();
} // namespace PasswordHash
