#pragma once

#include "xaescipher.h"

#include <openssl/evp.h>

class XAesCipherPrivate
{
public:
    // Fills the context for one run in the given direction; the library's result (1 on success).
    int initContext(EVP_CIPHER_CTX *context, bool encrypt) const;

    unsigned char key[32];
    unsigned char iv[16];
    XAesCipher::Type type;
};
