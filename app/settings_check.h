// The start-up check of the settings: what makes them unusable, as the error box says it.
#pragma once

#include <optional>
#include <string>

#include "core/settings.h"

namespace plat { class Platform; }

namespace setup {

// What makes the settings unusable, as the error box says it, naming the setting; empty when
// they can be used. Refused, from the file or a switch: an empty DatabasePassword, or one that
// the engine installers' command lines cannot carry exactly (a line break or other control
// character); a TitleWebAddress with a line break or other control character (it is written
// into Config.ini, where a line break would start new keys); a TrustedSumsKey that is no key
// (TrustedSumsKeyProblem).
std::optional<std::wstring> SettingsProblem(plat::Platform& platform, const Settings& s);
// A TrustedSumsKey that is set but is no base64 body of an RSA public key this Windows can check
// SHA-256 signatures with (the platform's own check decides); empty when unset or usable.
std::optional<std::wstring> TrustedSumsKeyProblem(plat::Platform& platform, const std::wstring& key);

}  // namespace setup
