// The simulated PC's file contents and signature checks: host files and OpenSSL.
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <fstream>
#include <memory>

#include "platform/sim/sim_platform.h"

namespace sim {

namespace fs = std::filesystem;

plat::SignatureCheck SimPlatform::VerifyRsaSha256(const std::vector<uint8_t>& publicKeyInfo, const std::string& data,
                                                  const std::vector<uint8_t>& signature) {
  return VerifyRsaSha256WithOpenSsl(publicKeyInfo, data, signature);
}

plat::SignatureCheck VerifyRsaSha256WithOpenSsl(const std::vector<uint8_t>& publicKeyInfo, const std::string& data,
                                                const std::vector<uint8_t>& signature) {
  const unsigned char* p = publicKeyInfo.data();
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(d2i_PUBKEY(nullptr, &p, static_cast<long>(publicKeyInfo.size())), EVP_PKEY_free);
  if (!key || EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) return plat::SignatureCheck::KeyUnusable;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_PKEY_CTX* pctx = nullptr;  // owned by ctx
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) <= 0)
    return plat::SignatureCheck::KeyUnusable;
  int ok = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return ok == 1 ? plat::SignatureCheck::Good : plat::SignatureCheck::Bad;
}

}  // namespace sim
