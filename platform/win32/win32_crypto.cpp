// File contents and signature checks of the Win32 backend.
#include <cstring>

#include "platform/win32/win32_platform.h"
#include "platform/win32/windows_api.h"

// SHA-256 in CryptoAPI (0x800c). The XP-level headers leave it out; XP SP3's RSA and AES
// provider has it, and on an older system CryptCreateHash refuses it.
#ifndef CALG_SHA_256
#define CALG_SHA_256 0x0000800c
#endif

namespace win32 {

namespace {

// The handles of one check, released in the reverse order of their making.
struct CryptoScope {
  CERT_PUBLIC_KEY_INFO* info = nullptr;
  HCRYPTPROV provider = 0;
  HCRYPTKEY key = 0;
  HCRYPTHASH hash = 0;
  ~CryptoScope() {
    if (hash) CryptDestroyHash(hash);
    if (key) CryptDestroyKey(key);
    if (provider) CryptReleaseContext(provider, 0);
    if (info) LocalFree(info);
  }
};

}  // namespace

plat::SignatureCheck Win32Platform::VerifyRsaSha256(const std::vector<uint8_t>& publicKeyInfo, const std::string& data,
                                                    const std::vector<uint8_t>& signature) {
  CryptoScope c;
  DWORD infoSize = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, publicKeyInfo.data(), static_cast<DWORD>(publicKeyInfo.size()),
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &c.info, &infoSize) ||
      !c.info->Algorithm.pszObjId || std::strcmp(c.info->Algorithm.pszObjId, szOID_RSA_RSA) != 0)
    return plat::SignatureCheck::KeyUnusable;
  if (!CryptAcquireContextW(&c.provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) ||
      !CryptImportPublicKeyInfo(c.provider, X509_ASN_ENCODING, c.info, &c.key) || !CryptCreateHash(c.provider, CALG_SHA_256, 0, 0, &c.hash))
    return plat::SignatureCheck::KeyUnusable;
  DWORD keyBits = 0, length = sizeof keyBits;
  if (!CryptGetKeyParam(c.key, KP_KEYLEN, reinterpret_cast<BYTE*>(&keyBits), &length, 0)) return plat::SignatureCheck::KeyUnusable;
  // The signature is as long as the modulus; OpenSSL writes it big-endian, CryptoAPI reads it
  // little-endian.
  if (signature.size() != (keyBits + 7) / 8) return plat::SignatureCheck::Bad;
  std::vector<BYTE> reversed(signature.rbegin(), signature.rend());
  if (!CryptHashData(c.hash, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), 0))
    return plat::SignatureCheck::KeyUnusable;
  return CryptVerifySignatureW(c.hash, reversed.data(), static_cast<DWORD>(reversed.size()), c.key, nullptr, 0)
             ? plat::SignatureCheck::Good
             : plat::SignatureCheck::Bad;
}

}  // namespace win32
