// The simulated PC's hashes and signature checks: OpenSSL.
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

#include "platform/sim/sim_platform.h"

namespace sim {

namespace fs = std::filesystem;

namespace {

// SHA-256 as OpenSSL's default provider gives it, looked up once per process (a lookup by name
// costs more than hashing a small file).
const EVP_MD* Sha256Method() {
  // A failed lookup is remembered as well: null then stays for the whole process, and Reset leaves
  // each hash in the failed state.
  static EVP_MD* method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return method;
}

// OpenSSL's SHA-256 (EVP): the CPU's SHA instructions where it has them.
class OpenSslSha256 : public plat::Sha256 {
 public:
  OpenSslSha256() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { Reset(); }

  // ok_ is the object's memory of failure. Once it is false, Update does nothing and Finish
  // answers false, until a Reset manages to start the digest again.
  void Reset() override { ok_ = ctx_ && Sha256Method() && EVP_DigestInit_ex2(ctx_.get(), Sha256Method(), nullptr) == 1; }
  void Update(const void* bytes, size_t count) override {
    if (ok_ && count) ok_ = EVP_DigestUpdate(ctx_.get(), bytes, count) == 1;
  }
  bool Finish(plat::Sha256Digest& digest) override {
    unsigned int length = 0;
    // The length is compared too, so a digest that does not fill the 32 bytes counts as a failure.
    bool done = ok_ && EVP_DigestFinal_ex(ctx_.get(), digest.data(), &length) == 1 && length == digest.size();
    // Comes after the result is taken, because Reset overwrites ok_.
    Reset();
    return done;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
  bool ok_ = false;
};

}  // namespace

std::unique_ptr<plat::Sha256> NewOpenSslSha256() { return std::make_unique<OpenSslSha256>(); }

std::string Sha256Hex(const std::string& bytes) {
  OpenSslSha256 hash;
  return plat::Sha256HexOf(hash, bytes);
}

std::unique_ptr<plat::Sha256> SimPlatform::DoNewSha256(std::wstring& provider) {
  provider = L"OpenSSL EVP";
  return NewOpenSslSha256();
}

plat::SignatureCheck SimPlatform::VerifyRsaSha256(const std::vector<uint8_t>& publicKeyInfo, const std::string& data,
                                                  const std::vector<uint8_t>& signature) {
  return VerifyRsaSha256WithOpenSsl(publicKeyInfo, data, signature);
}

plat::SignatureCheck VerifyRsaSha256WithOpenSsl(const std::vector<uint8_t>& publicKeyInfo, const std::string& data,
                                                const std::vector<uint8_t>& signature) {
  // d2i_PUBKEY moves the pointer it is given past what it has read, so it gets a copy.
  const unsigned char* p = publicKeyInfo.data();
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(d2i_PUBKEY(nullptr, &p, static_cast<long>(publicKeyInfo.size())), EVP_PKEY_free);
  // KeyUnusable is about the key or the set-up, Bad about the signature; a key of another kind
  // than RSA ends here, before the data is looked at.
  if (!key || EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) return plat::SignatureCheck::KeyUnusable;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_PKEY_CTX* pctx = nullptr;  // owned by ctx
  // The order matters: EVP_DigestVerifyInit fills pctx, which the padding call then needs.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) <= 0)
    return plat::SignatureCheck::KeyUnusable;
  // The call can give 0 or a negative number for a signature that does not verify; comparing with
  // 1 turns both into Bad.
  int ok = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return ok == 1 ? plat::SignatureCheck::Good : plat::SignatureCheck::Bad;
}

}  // namespace sim
