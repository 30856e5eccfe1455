#pragma once

#include <QString>

// Salted password hashes in the standard self-describing text form
// ($argon2id$...). Never log or show the hash.
QString HashPassword(const QString &APassword);
bool VerifyPassword(const QString &APassword, const QString &AHash);
