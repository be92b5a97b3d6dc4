// A text that carries a secret, kept in two forms: what runs (a program's parameters, a SQL
// statement) and what is shown (the log, the transcript, the screen), where each secret reads
// "********". It is built piece by piece where the secret is used, so that nothing ever has to
// search a text for the secret afterwards, and a short secret cannot garble other words.
//
//   plat::MaskedText line = L"/SAPWD=\"" + plat::MaskedText::Secret(password) + L"\" /QUIET";
//   line.run()    /SAPWD="the password" /QUIET
//   line.shown()  /SAPWD="********" /QUIET
#pragma once

#include <string>
#include <utility>

namespace plat {

class MaskedText {
 public:
  static constexpr const wchar_t* kMask = L"********";

  MaskedText() = default;
  // Plain text, without a secret: run and shown alike.
  MaskedText(std::wstring plain) : run_(plain), shown_(std::move(plain)) {}
  MaskedText(const wchar_t* plain) : MaskedText(std::wstring(plain)) {}
  // A secret: runs as itself, shown as the mask.
  static MaskedText Secret(std::wstring secret) {
    MaskedText t;
    t.run_ = std::move(secret);
    t.shown_ = kMask;
    return t;
  }

  MaskedText& operator+=(const MaskedText& more) {
    run_ += more.run_;
    shown_ += more.shown_;
    return *this;
  }
  friend MaskedText operator+(MaskedText a, const MaskedText& b) { return a += b; }

  const std::wstring& run() const { return run_; }
  const std::wstring& shown() const { return shown_; }

 private:
  std::wstring run_, shown_;
};

}  // namespace plat
