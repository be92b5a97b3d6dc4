#include "rehearse/sums_writer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>

#include "platform/sim/sim_platform.h"

namespace rehearse {

namespace fs = std::filesystem;

namespace {

const char kList[] = "SHA256SUMS";
const char kSignature[] = "SHA256SUMS.sig";

}  // namespace

bool HostFileSha256(const fs::path& p, std::string& hex) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::unique_ptr<plat::Sha256> hash = sim::NewOpenSslSha256();
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0) hash->Update(buffer.data(), static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) return false;
  hex = hash->FinishHex();
  return !hex.empty();
}

namespace {

bool WriteWhole(const fs::path& p, const std::string& bytes) {
  fs::path temp = p;
  temp += ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(temp, p, ec);
  return !ec;
}

}  // namespace

bool FolderSumsText(const fs::path& folder, std::string& list, std::string& error) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    std::string name = e.path().filename().string();
    if (e.is_regular_file(ec) && name != kList && name != kSignature) names.push_back(name);
  }
  if (ec) {
    error = "cannot read " + folder.string() + ": " + ec.message();
    return false;
  }
  std::sort(names.begin(), names.end());
  list.clear();
  for (const std::string& name : names) {
    // sha256sum would escape such a name; the setup fetches no such file (Windows has none).
    if (name.find_first_of("\\\n") != std::string::npos) {
      error = (folder / name).string() + ": a name with a backslash or a line break cannot be listed";
      return false;
    }
    std::string hex;
    if (!HostFileSha256(folder / name, hex)) {
      error = "cannot read " + (folder / name).string();
      return false;
    }
    list += hex + "  " + name + "\n";
  }
  return true;
}

std::string SignSha256(const fs::path& keyPem, const std::string& data, std::string& error) {
  FILE* f = fopen(keyPem.c_str(), "rb");
  if (!f) {
    error = "cannot open the key " + keyPem.string();
    return {};
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr), EVP_PKEY_free);
  fclose(f);
  if (!key || EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) {
    error = keyPem.string() + " is no RSA private key in PEM form";
    return {};
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  size_t length = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &length, bytes, data.size()) != 1) {
    error = "cannot sign with " + keyPem.string();
    return {};
  }
  std::string signature(length, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytes, data.size()) != 1) {
    error = "cannot sign with " + keyPem.string();
    return {};
  }
  signature.resize(length);
  return signature;
}

bool WriteSums(const fs::path& root, const fs::path& signKeyPem, std::vector<fs::path>& written, std::string& error) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    error = root.string() + " is not a folder";
    return false;
  }
  std::vector<fs::path> folders{root};
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec)) folders.push_back(it->path());
  if (ec) {
    error = "cannot read " + root.string() + ": " + ec.message();
    return false;
  }
  std::sort(folders.begin(), folders.end());
  if (!signKeyPem.empty() && SignSha256(signKeyPem, "", error).empty()) return false;  // a bad key writes nothing
  std::vector<std::pair<fs::path, std::string>> lists;
  for (const fs::path& folder : folders) {
    std::string list;
    if (!FolderSumsText(folder, list, error)) return false;
    if (!list.empty()) lists.emplace_back(folder, std::move(list));
  }
  for (const auto& [folder, list] : lists) {
    if (!WriteWhole(folder / kList, list)) {
      error = "cannot write " + (folder / kList).string();
      return false;
    }
    if (signKeyPem.empty()) {
      fs::remove(folder / kSignature, ec);
    } else {
      std::string signature = SignSha256(signKeyPem, list, error);
      if (signature.empty()) return false;
      if (!WriteWhole(folder / kSignature, signature)) {
        error = "cannot write " + (folder / kSignature).string();
        return false;
      }
    }
    written.push_back(folder);
  }
  return true;
}

int WriteSumsCommand(int argc, char** argv) {
  const char* usage = "usage: martsetup-rehearse --write-sums <server folder> [--sign-key <private key pem>]\n";
  fs::path root, key;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--sign-key" && i + 1 < argc && key.empty()) key = argv[++i];
    else if (a.rfind("--", 0) != 0 && root.empty()) root = a;
    else {
      fprintf(stderr, "martsetup-rehearse: --write-sums: unexpected %s\n%s", a.c_str(), usage);
      return 2;
    }
  }
  if (root.empty()) {
    fprintf(stderr, "martsetup-rehearse: --write-sums needs the server folder\n%s", usage);
    return 2;
  }
  std::vector<fs::path> written;
  std::string error;
  bool ok = WriteSums(root, key, written, error);
  for (const fs::path& folder : written) printf("%s%s\n", (folder / kList).c_str(), key.empty() ? "" : " (signed)");
  if (!ok) {
    fprintf(stderr, "martsetup-rehearse: --write-sums: %s\n", error.c_str());
    return 2;
  }
  return 0;
}

}  // namespace rehearse
