// Checksum lists of the update server's folders: "SHA256SUMS" (as sha256sum writes it) and its
// signature "SHA256SUMS.sig". Decisions that need no I/O; the hashes come from the platform
// (plat::Sha256, platform/sha256.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace setup {

constexpr const wchar_t* kSumsFileName = L"SHA256SUMS";
constexpr const wchar_t* kSumsSignatureName = L"SHA256SUMS.sig";
// A list or a signature longer than this is no list: nobody publishes a folder of that many files.
constexpr size_t kMaxSumsBytes = 4 * 1024 * 1024;
constexpr size_t kMaxSignatureBytes = 64 * 1024;

// One line of a list: the hash (64 lower-case hex digits) and the name as written (UTF-8).
struct SumsEntry {
  std::string hash;
  std::wstring name;
};
// The lines of a SHA256SUMS file. Each line is "<64 hex digits>  <name>" (text mode) or
// "<64 hex digits> *<name>" (binary mode), ended by LF or CRLF; a line starting with "\" has
// its name escaped as sha256sum escapes it ("\\" and "\n"). Empty lines are skipped. A leading
// "./" of a name is dropped. Any other line, a name that is empty or leaves the folder ("..",
// an absolute path), or one name listed twice (without regard to case) with two hashes makes
// the whole list unusable: error then says which line and why.
std::optional<std::vector<SumsEntry>> ParseSums(const std::string& bytes, std::wstring& error);

// The expected hash of a file of the folder, found by its name without regard to case (the
// server matches names that way); empty when the list has no line for it.
std::optional<std::string> ExpectedSum(const std::vector<SumsEntry>& list, const std::wstring& name);

// A request address split at its last "/": the folder's address (with the "/") and the file's
// name in that folder. "http://h/a/b/c.7z" -> "http://h/a/b/", "c.7z".
struct AddressParts {
  std::wstring folder, name;
};
AddressParts SplitAddress(const std::wstring& address);

// What the setup learned about one server folder's list, once per run.
enum class SumsState {
  Listed,            // the list was fetched, read, and (when a key is set) its signature is good
  Absent,            // the server has no SHA256SUMS in the folder (404, and only 404)
  Unreachable,       // the list (or its signature) could not be fetched: no answer, an error status, a redirect, cut short
  Malformed,         // the list was fetched but is no list (see ParseSums)
  SignatureMissing,  // a key is set and SHA256SUMS.sig could not be had
  SignatureBad,      // a key is set and the signature does not verify with it
  KeyUnusable,       // a key is set but it is no RSA public key, or the system cannot check with it
  NotInRelease,      // a key is set and the list is not the one the server's RELEASE names for the folder
};
// What becomes of the files fetched from such a folder.
enum class SumsUse {
  Check,      // every file is checked against the list
  Unchecked,  // files are used as they come (the setup logs once that it could not check)
  Refuse,     // no file from the folder is used
};
// With a key, only a listed and signed folder gives files. Without one, a folder the server says
// has no list (404) is used unchecked (as before lists existed); a list that could not be had
// (an error status, a redirect, no answer, after three attempts) or that is unreadable refuses
// the folder's files: the list may be there, and a file cannot be told good or bad without it.
SumsUse UseOfFolder(SumsState state, bool keyRequired);
const wchar_t* SumsStateText(SumsState state);

}  // namespace setup
