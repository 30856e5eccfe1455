/*
 * Hashes and verifies passwords with libsodium's crypto_pwhash string API, initialising the
 * library before each call.
 */
#include "password.h"

#include "exceptionpos.h"

#include <sodium.h>

namespace {
void initSodium()
{
    // The static local runs sodium_init only once. If that attempt fails, every later call throws
    // again without retrying.
    static const bool ok = sodium_init() >= 0;
    if (!ok)
        throw ExceptionPos(QStringLiteral("Не удалось инициализировать библиотеку шифрования."));
}
}  // namespace

QString HashPassword(const QString &APassword)
{
    initSodium();
    const QByteArray pw = APassword.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, pw.constData(), quint64(pw.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw ExceptionPos(QStringLiteral("Недостаточно памяти для вычисления хеша пароля."));
    // crypto_pwhash_str writes a NUL-terminated ASCII string into out, and fromLatin1 reads it up
    // to that NUL.
    return QString::fromLatin1(out);
}

bool VerifyPassword(const QString &APassword, const QString &AHash)
{
    initSodium();
    // An empty stored hash never matches, whatever the password.
    if (AHash.isEmpty())
        return false;
    const QByteArray pw = APassword.toUtf8();
    const QByteArray h = AHash.toLatin1();
    // A stored text of STRBYTES bytes or more cannot be a string that crypto_pwhash_str produced,
    // so it is refused before it reaches the verifier.
    if (h.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(h.constData(), pw.constData(), quint64(pw.size())) == 0;
}
