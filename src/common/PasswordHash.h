#pragma once

#include <QString>

// Stored user passwords: libsodium crypto_pwhash_str hashes (Argon2id, interactive limits). Test code
// lowers the limits with setFastHashing(true); nothing in the program's environment can. Hashes made
// either way verify the same, since the limits travel inside the stored text.
namespace PasswordHash {
// The stored form of a password. Throws AppError when libsodium cannot hash (out of memory).
QString hashPassword(const QString& password);
// True when the password matches the stored hash; false for anything that is not a hash.
bool verifyPassword(const QString& password, const QString& storedHash);
// True when the text has the form of a stored hash.
bool isPasswordHash(const QString& text);
// True when the hash asks for no more memory and passes than the program's own hashes (one lane); a hash
// outside them is never verified.
bool withinLimits(const QString& text);
// Lowest limits, for tests only.
void setFastHashing(bool fast);
bool fastHashing();
} // namespace PasswordHash
