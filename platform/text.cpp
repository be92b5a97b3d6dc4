#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cwctype>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace text {
namespace {

// Code points of a wide string (wchar_t is UTF-16 on Windows, UTF-32 elsewhere).
std::vector<char32_t> CodePoints(const std::wstring& s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = static_cast<char32_t>(s[i]);
    if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size()) {
      char32_t d = static_cast<char32_t>(s[i + 1]);
      if (d >= 0xDC00 && d <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
        ++i;
      }
    }
    out.push_back(c);
  }
  return out;
}

void AppendCodePoint(std::wstring& out, char32_t c) {
  if (sizeof(wchar_t) == 2 && c >= 0x10000) {
    c -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<wchar_t>(c));
  }
}

wchar_t LowerChar(wchar_t c) {
  if (c >= L'A' && c <= L'Z') return static_cast<wchar_t>(c + 32);
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<wchar_t>(c + 32);
  return c;
}
wchar_t UpperChar(wchar_t c) {
  if (c >= L'a' && c <= L'z') return static_cast<wchar_t>(c - 32);
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<wchar_t>(c - 32);
  return c;
}

#ifndef _WIN32
std::string Iconv(const std::string& in, const char* from, const char* to) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out;
  out.resize(in.size() * 4 + 16);
  char* inp = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char* outp = out.data();
  size_t outLeft = out.size();
  while (inLeft > 0) {
    size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    if (r != static_cast<size_t>(-1)) break;
    // An unconvertible or broken sequence: put '?' in its place and skip one input unit.
    size_t unit = std::string(from) == "UTF-32LE" ? 4 : 1;
    if (outLeft == 0 || inLeft < unit) break;
    if (std::string(to) == "UTF-32LE") {
      if (outLeft < 4) break;
      const char q[4] = {'?', 0, 0, 0};
      std::copy(q, q + 4, outp);
      outp += 4;
      outLeft -= 4;
    } else {
      *outp++ = '?';
      --outLeft;
    }
    inp += unit;
    inLeft -= unit;
  }
  out.resize(out.size() - outLeft);
  iconv_close(cd);
  return out;
}

const char* CodePageName(unsigned cp) {
  switch (cp) {
    case 949: return "CP949";
    case 1252: return "CP1252";
    case 932: return "CP932";
    case 936: return "CP936";
    case 65001: return "UTF-8";
    default: return "CP1252";
  }
}
#endif

}  // namespace

std::string ToUtf8(const std::wstring& s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : CodePoints(s)) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::wstring FromUtf8(const std::string& s) {
  std::wstring out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    char32_t c;
    int extra;
    if (b < 0x80) { c = b; extra = 0; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; extra = 1; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; extra = 2; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; extra = 3; }
    else { AppendCodePoint(out, 0xFFFD); ++i; continue; }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) { ok = false; break; }
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    if (!ok) { AppendCodePoint(out, 0xFFFD); ++i; continue; }
    AppendCodePoint(out, c);
    i += extra + 1;
  }
  return out;
}

std::string ToCodePage(const std::wstring& s, unsigned codePage) {
#ifdef _WIN32
  if (s.empty()) return {};
  int n = WideCharToMultiByte(codePage, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(codePage, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
#else
  std::string utf32;
  for (char32_t c : CodePoints(s)) {
    for (int k = 0; k < 4; ++k) utf32.push_back(static_cast<char>((c >> (8 * k)) & 0xFF));
  }
  return Iconv(utf32, "UTF-32LE", CodePageName(codePage));
#endif
}

std::wstring FromCodePage(const std::string& s, unsigned codePage) {
#ifdef _WIN32
  if (s.empty()) return {};
  int n = MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
#else
  std::string utf32 = Iconv(s, CodePageName(codePage), "UTF-32LE");
  std::wstring out;
  for (size_t i = 0; i + 3 < utf32.size(); i += 4) {
    char32_t c = 0;
    for (int k = 0; k < 4; ++k) c |= static_cast<char32_t>(static_cast<unsigned char>(utf32[i + k])) << (8 * k);
    AppendCodePoint(out, c);
  }
  return out;
#endif
}

std::string ToUtf16Le(const std::wstring& s) {
  std::string out;
  for (char32_t c : CodePoints(s)) {
    auto put = [&out](uint16_t u) {
      out.push_back(static_cast<char>(u & 0xFF));
      out.push_back(static_cast<char>(u >> 8));
    };
    if (c >= 0x10000) {
      c -= 0x10000;
      put(static_cast<uint16_t>(0xD800 + (c >> 10)));
      put(static_cast<uint16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      put(static_cast<uint16_t>(c));
    }
  }
  return out;
}

std::wstring FromUtf16Le(const std::string& bytes) {
  std::wstring out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t u = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      char32_t d = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
      if (d >= 0xDC00 && d <= 0xDFFF) {
        AppendCodePoint(out, 0x10000 + ((u - 0xD800) << 10) + (d - 0xDC00));
        i += 2;
        continue;
      }
    }
    AppendCodePoint(out, u);
  }
  return out;
}

std::wstring Lower(const std::wstring& s) {
  std::wstring out(s);
  std::transform(out.begin(), out.end(), out.begin(), LowerChar);
  return out;
}
std::wstring Upper(const std::wstring& s) {
  std::wstring out(s);
  std::transform(out.begin(), out.end(), out.begin(), UpperChar);
  return out;
}
bool EqualsNoCase(const std::wstring& a, const std::wstring& b) { return Lower(a) == Lower(b); }
bool StartsWithNoCase(const std::wstring& s, const std::wstring& prefix) {
  return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}
bool Contains(const std::wstring& haystack, const std::wstring& needle) {
  return haystack.find(needle) != std::wstring::npos;
}

std::wstring Trim(const std::wstring& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == L' ' || s[b] == L'\t' || s[b] == L'\r' || s[b] == L'\n')) ++b;
  while (e > b && (s[e - 1] == L' ' || s[e - 1] == L'\t' || s[e - 1] == L'\r' || s[e - 1] == L'\n')) --e;
  return s.substr(b, e - b);
}

std::vector<std::wstring> Split(const std::wstring& s, wchar_t sep) {
  std::vector<std::wstring> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    out.push_back(s.substr(start, p == std::wstring::npos ? std::wstring::npos : p - start));
    if (p == std::wstring::npos) break;
    start = p + 1;
  }
  return out;
}

std::vector<std::wstring> SplitLines(const std::wstring& s) {
  std::vector<std::wstring> out;
  std::wstring cur;
  for (size_t i = 0; i < s.size(); ++i) {
    wchar_t c = s[i];
    if (c == L'\r' || c == L'\n') {
      out.push_back(cur);
      cur.clear();
      if (c == L'\r' && i + 1 < s.size() && s[i + 1] == L'\n') ++i;
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::wstring Join(const std::vector<std::wstring>& parts, const std::wstring& sep) {
  std::wstring out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

bool WildcardMatch(const std::wstring& pattern, const std::wstring& name) {
  std::wstring p = Lower(pattern), n = Lower(name);
  // "*.*" matches every name, also names without a dot, as Windows does.
  if (p == L"*.*" || p == L"*") return true;
  size_t pi = 0, ni = 0, star = std::wstring::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == L'?' || p[pi] == n[ni])) { ++pi; ++ni; }
    else if (pi < p.size() && p[pi] == L'*') { star = pi++; mark = ni; }
    else if (star != std::wstring::npos) { pi = star + 1; ni = ++mark; }
    else return false;
  }
  while (pi < p.size() && (p[pi] == L'*' || (p[pi] == L'.' && pi + 1 < p.size() && p[pi + 1] == L'*'))) ++pi;
  return pi == p.size();
}

std::wstring Format(const std::wstring& fmt, const std::vector<std::wstring>& args) {
  std::wstring out;
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] == L'%' && i + 1 < fmt.size()) {
      wchar_t t = fmt[i + 1];
      if (t == L'%') { out.push_back(L'%'); ++i; continue; }
      if ((t == L's' || t == L'd') && next < args.size()) { out += args[next++]; ++i; continue; }
    }
    out.push_back(fmt[i]);
  }
  return out;
}

std::wstring Hex(uint32_t v, int width) {
  static const wchar_t* digits = L"0123456789abcdef";
  std::wstring out;
  do {
    out.insert(out.begin(), digits[v & 0xF]);
    v >>= 4;
  } while (v);
  while (static_cast<int>(out.size()) < width) out.insert(out.begin(), L'0');
  return out;
}

namespace {
int Base64Value(wchar_t c) {
  if (c >= L'A' && c <= L'Z') return c - L'A';
  if (c >= L'a' && c <= L'z') return c - L'a' + 26;
  if (c >= L'0' && c <= L'9') return c - L'0' + 52;
  if (c == L'+') return 62;
  if (c == L'/') return 63;
  return -1;
}

bool IsBase64Blank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }
}  // namespace

std::optional<std::vector<uint8_t>> DecodeBase64(const std::wstring& digits) {
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int held = 0, padding = 0;
  size_t count = 0;
  for (wchar_t c : digits) {
    if (IsBase64Blank(c)) continue;
    ++count;
    if (c == L'=') {
      ++padding;
      continue;
    }
    int v = Base64Value(c);
    if (v < 0 || padding > 0) return std::nullopt;  // another character, or data after the padding
    bits = (bits << 6) | static_cast<uint32_t>(v);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<uint8_t>(bits >> held));
      bits &= (1u << held) - 1;
    }
  }
  // Whole groups of four only, with the padding they need and leftover bits that are zero.
  if (count % 4 != 0 || padding > 2 || bits != 0) return std::nullopt;
  return out;
}

std::wstring AddBackslash(const std::wstring& folder) {
  if (folder.empty() || folder.back() == L'\\') return folder;
  return folder + L"\\";
}

double TextToFloat(const std::wstring& Text) {
  if (Text.empty()) return 0;
  // The decimal separator is the user's locale's.
  const std::lconv* lc = std::localeconv();
  wchar_t separator = (lc && lc->decimal_point && lc->decimal_point[0]) ? static_cast<wchar_t>(lc->decimal_point[0]) : L'.';
  std::string narrow;
  for (wchar_t c : Text) {
    if (c == separator) narrow.push_back(lc && lc->decimal_point ? lc->decimal_point[0] : '.');
    else if ((c >= L'0' && c <= L'9') || c == L'-' || c == L'+' || c == L'e' || c == L'E') narrow.push_back(static_cast<char>(c));
    else return 0;
  }
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(narrow.c_str(), &end);
  if (end == narrow.c_str() || *end != '\0' || errno == ERANGE) return 0;
  return v;
}

int32_t TextToInteger(const std::wstring& s) {
  if (s.empty() || s.size() >= 10) return 0;
  size_t i = 0;
  bool negative = false;
  if (s[0] == L'-' || s[0] == L'+') {
    negative = s[0] == L'-';
    i = 1;
  }
  if (i == s.size()) return 0;
  int64_t value = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < L'0' || s[i] > L'9') return 0;
    value = value * 10 + (s[i] - L'0');
  }
  return static_cast<int32_t>(negative ? -value : value);
}

namespace {
const wchar_t kForbiddenNameChars[] = L"<>:\"/|?*";

bool IsDriveLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
}  // namespace

bool IsRootPath(const std::wstring& path) {
  std::wstring p = AddBackslash(path);
  if (p == L"\\") return true;
  if (p.size() == 3 && IsDriveLetter(p[0]) && p[1] == L':') return true;
  if (p.rfind(L"\\\\", 0) == 0) {
    std::vector<std::wstring> parts = Split(p.substr(2), L'\\');  // server, share, ..., ""
    return parts.size() <= 3;
  }
  return false;
}

bool IsWellFormedAbsolutePath(const std::wstring& path) {
  std::wstring p = AddBackslash(path);
  std::wstring rest;
  if (p.size() >= 3 && IsDriveLetter(p[0]) && p[1] == L':' && p[2] == L'\\') {
    rest = p.substr(3);
  } else if (p.rfind(L"\\\\", 0) == 0) {
    rest = p.substr(2);
  } else {
    return false;
  }
  if (rest.empty()) return true;
  rest.pop_back();  // the trailing backslash
  for (const std::wstring& part : Split(rest, L'\\')) {
    if (part.empty() || part == L"." || part == L"..") return false;
    if (part.back() == L' ' || part.back() == L'.') return false;
    for (wchar_t c : part)
      if (c < 32 || std::wstring(kForbiddenNameChars).find(c) != std::wstring::npos) return false;
  }
  return true;
}

bool IsReservedDeviceName(const std::wstring& component) {
  std::wstring base = Upper(component.substr(0, component.find(L'.')));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL") return true;
  if (base.size() != 4 || (base.compare(0, 3, L"COM") != 0 && base.compare(0, 3, L"LPT") != 0)) return false;
  wchar_t n = base[3];
  return (n >= L'1' && n <= L'9') || n == 0xB9 || n == 0xB2 || n == 0xB3;  // 1-9, superscript 1, 2, 3
}

bool HasReservedDeviceName(const std::wstring& path) {
  for (const std::wstring& part : Split(path, L'\\'))
    if (IsReservedDeviceName(part)) return true;
  return false;
}

}  // namespace text
