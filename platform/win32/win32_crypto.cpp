// Hashes and signature checks of the Win32 backend: CryptoAPI.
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

namespace win32 {

namespace {

// CryptoAPI's SHA-256 in a context kept by the platform. A call that fails spoils the hash
// until it starts over: Finish then gives no digest.
class CryptoApiSha256 : public plat::Sha256 {
 public:
  explicit CryptoApiSha256(HCRYPTPROV context) : context_(context) { Reset(); }
  ~CryptoApiSha256() override { Drop(); }

  void Reset() override {
    Drop();
    ok_ = CryptCreateHash(context_, CALG_SHA_256, 0, 0, &hash_) != FALSE;
    if (!ok_) hash_ = 0;
  }
  void Update(const void* bytes, size_t count) override {
    const BYTE* p = static_cast<const BYTE*>(bytes);
    while (ok_ && count > 0) {
      DWORD piece = static_cast<DWORD>(count < (1u << 30) ? count : (1u << 30));
      ok_ = CryptHashData(hash_, p, piece, 0) != FALSE;
      p += piece;
      count -= piece;
    }
  }
  bool Finish(plat::Sha256Digest& digest) override {
    DWORD length = static_cast<DWORD>(digest.size());
    bool done = ok_ && CryptGetHashParam(hash_, HP_HASHVAL, digest.data(), &length, 0) && length == digest.size();
    Reset();
    return done;
  }

 private:
  void Drop() {
    if (hash_) CryptDestroyHash(hash_);
    hash_ = 0;
  }
  HCRYPTPROV context_;
  HCRYPTHASH hash_ = 0;
  bool ok_ = false;
};

}  // namespace

Win32Platform::~Win32Platform() {
  if (sha256Context_) CryptReleaseContext(static_cast<HCRYPTPROV>(sha256Context_), 0);
}

std::unique_ptr<plat::Sha256> Win32Platform::DoNewSha256(std::wstring& provider) {
  if (!sha256Chosen_) {
    sha256Chosen_ = true;
    HCRYPTPROV context = 0;
    HCRYPTHASH probe = 0;
    if (CryptAcquireContextW(&context, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
        CryptCreateHash(context, CALG_SHA_256, 0, 0, &probe)) {
      CryptDestroyHash(probe);
      sha256Context_ = context;
      sha256Provider_ = L"CryptoAPI CALG_SHA_256 (PROV_RSA_AES)";
    } else {
      DWORD error = GetLastError();
      if (context) CryptReleaseContext(context, 0);
      sha256Provider_ = L"portable: this Windows has no SHA-256 provider (error " + std::to_wstring(error) + L")";
    }
  }
  provider = sha256Provider_;
  if (sha256Context_) return std::make_unique<CryptoApiSha256>(static_cast<HCRYPTPROV>(sha256Context_));
  return plat::NewPortableSha256();
}

}  // namespace win32
