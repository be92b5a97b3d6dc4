#include "rehearse/sums_writer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>

#include "fetch/release.h"
#include "platform/sim/sim_platform.h"

namespace rehearse {

namespace fs = std::filesystem;

namespace {

const char kList[] = "SHA256SUMS";
const char kSignature[] = "SHA256SUMS.sig";
const char kReleaseFolder[] = "FTP/Update";
const char kRelease[] = "RELEASE";
const char kReleaseSignature[] = "RELEASE.sig";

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
  // The release statement names the lists: it is in none of them.
  const bool releaseFolder = folder.lexically_normal().generic_string().ends_with(std::string("/") + kReleaseFolder) ||
                             folder.lexically_normal().generic_string().ends_with(std::string("/") + kReleaseFolder + "/");
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    std::string name = e.path().filename().string();
    if (releaseFolder && (name == kRelease || name == kReleaseSignature)) continue;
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

int64_t HostDayNumber() {
  return std::chrono::duration_cast<std::chrono::hours>(std::chrono::system_clock::now().time_since_epoch()).count() / 24;
}

bool WriteSums(const fs::path& root, const fs::path& signKeyPem, std::vector<fs::path>& written, std::string& error,
               const ReleaseOptions& release) {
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
  // The release statement, made before anything is written.
  const fs::path releaseFolder = root / kReleaseFolder;
  std::string statementText, statementSignature;
  if (fs::is_directory(releaseFolder, ec)) {
    setup::ReleaseStatement statement;
    if (release.serial) {
      statement.serial = *release.serial;
    } else if (fs::exists(releaseFolder / kRelease, ec)) {
      std::ifstream in(releaseFolder / kRelease, std::ios::binary);
      std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), why;
      std::optional<setup::ReleaseStatement> previous = setup::ParseReleaseStatement(before, why);
      if (!previous || previous->serial == 0xFFFFFFFFu) {
        error = (releaseFolder / kRelease).string() + " gives no serial to follow (" + why + "): give --serial";
        return false;
      }
      statement.serial = previous->serial + 1;
    } else {
      statement.serial = 1;
    }
    const int64_t today = HostDayNumber();
    const std::string expires = release.expires.empty() ? "30" : release.expires;
    if (std::optional<setup::CalendarDate> date = setup::ParseCalendarDate(expires)) {
      statement.expires = *date;
    } else if (!expires.empty() && expires.size() <= 5 && expires.find_first_not_of("0123456789") == std::string::npos) {
      statement.expires = setup::DateOfDayNumber(today + std::stoi(expires));
    } else {
      error = "--expires " + expires + " is neither a date YYYY-MM-DD nor a number of days";
      return false;
    }
    for (const auto& [folder, list] : lists)
      statement.lists.push_back({plat::Sha256HexOf(*sim::NewOpenSslSha256(), list), (fs::relative(folder, root) / kList).lexically_normal().generic_string()});
    statementText = setup::ReleaseStatementText(statement);
    if (!signKeyPem.empty() && (statementSignature = SignSha256(signKeyPem, statementText, error)).empty()) return false;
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
  if (!statementText.empty()) {
    if (!WriteWhole(releaseFolder / kRelease, statementText)) {
      error = "cannot write " + (releaseFolder / kRelease).string();
      return false;
    }
    if (statementSignature.empty()) fs::remove(releaseFolder / kReleaseSignature, ec);
    else if (!WriteWhole(releaseFolder / kReleaseSignature, statementSignature)) {
      error = "cannot write " + (releaseFolder / kReleaseSignature).string();
      return false;
    }
    written.push_back(releaseFolder / kRelease);
  }
  return true;
}

int WriteSumsCommand(int argc, char** argv) {
  const char* usage =
      "usage: martsetup-rehearse --write-sums <server folder> [--sign-key <private key pem>] [--serial <n>] [--expires <YYYY-MM-DD or days>]\n";
  fs::path root, key;
  ReleaseOptions release;
  std::string serial;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--sign-key" && i + 1 < argc && key.empty()) key = argv[++i];
    else if (a == "--serial" && i + 1 < argc && serial.empty()) serial = argv[++i];
    else if (a == "--expires" && i + 1 < argc && release.expires.empty()) release.expires = argv[++i];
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
  if (!serial.empty()) {
    if (serial.size() > 10 || serial.find_first_not_of("0123456789") != std::string::npos || std::stoull(serial) == 0 ||
        std::stoull(serial) > 0xFFFFFFFFull) {
      fprintf(stderr, "martsetup-rehearse: --write-sums: --serial %s is no number from 1 to 4294967295\n", serial.c_str());
      return 2;
    }
    release.serial = static_cast<uint32_t>(std::stoull(serial));
  }
  std::vector<fs::path> written;
  std::string error;
  bool ok = WriteSums(root, key, written, error, release);
  for (const fs::path& file : written)
    printf("%s%s\n", (file.filename() == kRelease ? file : file / kList).c_str(), key.empty() ? "" : " (signed)");
  if (!ok) {
    fprintf(stderr, "martsetup-rehearse: --write-sums: %s\n", error.c_str());
    return 2;
  }
  return 0;
}

}  // namespace rehearse
