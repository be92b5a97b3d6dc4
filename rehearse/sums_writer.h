// Checksum lists for a server folder tree: SHA256SUMS (as sha256sum writes it) in every folder
// that holds files, and with a private key, SHA256SUMS.sig beside each (RSA PKCS#1 v1.5 over
// SHA-256, as "openssl dgst -sha256 -sign key.pem" writes it).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace rehearse {

// The list of one folder: "<hash>  <name>" for each file directly in it (not the lists and
// signatures themselves), sorted by name, LF line ends; empty for a folder without files. False
// with error when a file cannot be read or has a name no Windows server has (a backslash, a line break).
bool FolderSumsText(const std::filesystem::path& folder, std::string& list, std::string& error);

// Writes the list of every folder below root (root too) that holds files, replacing older ones;
// with signKeyPem (a PEM private key file) also each signature, otherwise an older signature is
// removed (it would not match). The folders written go to written. Every list is made before
// the first is written, so a file that cannot be listed or a bad key writes nothing; False
// with the reason in error.
bool WriteSums(const std::filesystem::path& root, const std::filesystem::path& signKeyPem, std::vector<std::filesystem::path>& written,
               std::string& error);

// The SHA-256 of a host file as 64 lower-case hex digits, read piece by piece; false when it
// cannot be read.
bool HostFileSha256(const std::filesystem::path& file, std::string& hex);

// The signature of data with the PEM private key file; empty with error on failure.
std::string SignSha256(const std::filesystem::path& keyPem, const std::string& data, std::string& error);

// martsetup-rehearse --write-sums <server folder> [--sign-key <private key pem>]: writes the
// lists (and signatures) and names each folder; exit code 0, or 2 with the reason.
int WriteSumsCommand(int argc, char** argv);

}  // namespace rehearse
