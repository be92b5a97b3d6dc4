// The HTTP client of the simulated store PC: libcurl, keeping plat::HttpClient's contract.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace curlhttp {

// HTTPS checks the server's certificate against trustedRootsPem (PEM certificates, one after
// another) and nothing else: no file or folder of the host's is read behind the caller's back.
// The text is shared, not copied: every client of a run can hold the same roots.
std::unique_ptr<plat::HttpClient> CreateClient(std::shared_ptr<const std::string> trustedRootsPem);
// The same with the host's system roots (SystemRootsPem).
std::unique_ptr<plat::HttpClient> CreateClient();
// The roots this host's libcurl trusts by default (its CA bundle file), as PEM text, read once
// per process; empty when there is none.
const std::shared_ptr<const std::string>& SystemRootsPem();

}  // namespace curlhttp
