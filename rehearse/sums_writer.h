// Checksum lists for a server folder tree: SHA256SUMS (as sha256sum writes it) in every folder
// that holds files, and with a private key, SHA256SUMS.sig beside each (RSA PKCS#1 v1.5 over
// SHA-256, as "openssl dgst -sha256 -sign key.pem" writes it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace rehearse {

// The list of one folder: "<hash>  <name>" for each file directly in it (not the lists and
// signatures themselves), sorted by name, LF line ends; empty for a folder without files. False
// with error when a file cannot be read or has a name no Windows server has (a backslash, a line break).
bool FolderSumsText(const std::filesystem::path& folder, std::string& list, std::string& error);

// The release statement's serial and expiry (docs/checksums.md): serial empty for the previous
// statement's serial + 1 (1 when the tree has none); expires a date "YYYY-MM-DD" or a number of
// days from today, empty for 30 days.
struct ReleaseOptions {
  std::optional<uint32_t> serial;
  std::string expires;
};

// Today, by this machine's clock (UTC), in days since 1970-01-01: what a statement's expiry is
// counted from when it is written and checked.
int64_t HostDayNumber();

// Writes the list of every folder below root (root too) that holds files, replacing older ones;
// with signKeyPem (a PEM private key file) also each signature, otherwise an older signature is
// removed (it would not match). The folders written go to written. When the tree has the folder
// FTP/Update, the release statement FTP/Update/RELEASE names every list written, with its
// signature RELEASE.sig by the same key (without a key an older signature is removed). Every
// list and the statement are made before the first is written, so a file that cannot be
// listed, a bad key or a bad option writes nothing; False with the reason in error.
bool WriteSums(const std::filesystem::path& root, const std::filesystem::path& signKeyPem, std::vector<std::filesystem::path>& written,
               std::string& error, const ReleaseOptions& release = {});

// The SHA-256 of a host file as 64 lower-case hex digits, read piece by piece; false when it
// cannot be read.
bool HostFileSha256(const std::filesystem::path& file, std::string& hex);

// The signature of data with the PEM private key file; empty with error on failure.
std::string SignSha256(const std::filesystem::path& keyPem, const std::string& data, std::string& error);

// martsetup-rehearse --write-sums <server folder> [--sign-key <private key pem>] [--serial <n>]
// [--expires <date or days>]: writes the lists (and signatures) and the release statement and
// names each file; exit code 0, or 2 with the reason.
int WriteSumsCommand(int argc, char** argv);

}  // namespace rehearse
