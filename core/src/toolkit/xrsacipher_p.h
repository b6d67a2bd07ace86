#pragma once

#include "xrsacipher.h"

#include <openssl/evp.h>

class XRsaCipherPrivate
{
public:
    // A library context set up for the direction, kept for every block of one run; null when
    // the key cannot serve it. Free with EVP_PKEY_CTX_free.
    EVP_PKEY_CTX *newContext(bool encrypt) const;
    // One RSA operation on one chunk; appends its block to `out`. False when the library
    // rejects the chunk (nothing is appended then).
    bool runBlock(EVP_PKEY_CTX *context, bool encrypt, const unsigned char *in, int size,
        QByteArray &out) const;

    EVP_PKEY *key = nullptr;
    bool isPrivate = false;
    // The key has modulus and public exponent, and a private exponent when private.
    bool usable = false;
    int blockSize = 0;
};
