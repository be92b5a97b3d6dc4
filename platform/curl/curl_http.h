// The HTTP client of the simulated store PC: libcurl, keeping plat::HttpClient's contract.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace curlhttp {

std::unique_ptr<plat::HttpClient> CreateClient();

}  // namespace curlhttp
