#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string>

#include "text/c_handle.h"

namespace velmora::host {

// One owner per OpenSSL or C handle, released with the library's own function.
using PrivateKey = CHandle<EVP_PKEY, EVP_PKEY_free>;
using Certificate = CHandle<X509, X509_free>;
using Extension = CHandle<X509_EXTENSION, X509_EXTENSION_free>;
using BigNumber = CHandle<BIGNUM, BN_free>;
using DigestContext = CHandle<EVP_MD_CTX, EVP_MD_CTX_free>;
using File = CHandle<FILE, std::fclose>;

// The newest message of OpenSSL's error queue for this thread, emptied.
std::string TakeOpenSslError();

}  // namespace velmora::host
