// WinHTTP over HTTPS under Wine, against martsetup-serve instances on loopback that
// scripts/test-wine.sh starts with the build's test certificates (scripts/make-test-certs.sh):
//
//   https_test TRUSTED OTHER WRONGNAME EXPIRED FILTER
//
// Each address (https://localhost:PORT: Wine matches only the DNS names of a certificate) serves /FTP/Update/Common/Setup/SetupVersion.ini, with
// server.pem, other-server.pem, wrong-name.pem and expired.pem in that order. FILTER "[before]"
// runs the case for a prefix whose Root store lacks the test root, "[after]" the cases for one
// that holds it.
#include <cstdio>

#include "platform/text.h"
#include "platform/win32/win32_platform.h"
#include "tests/wine/wine_check.h"

namespace {

std::wstring g_trusted, g_other, g_wrongName, g_expired;

plat::HttpResponse Head(const std::wstring& address) {
  win32::Win32Platform platform;
  auto client = platform.CreateHttpClient();
  plat::HttpResponse r = client->Head(address + L"/FTP/Update/Common/Setup/SetupVersion.ini", {5000, 5000});
  printf("  HEAD %s: status %d, %s\n", text::ToUtf8(address).c_str(), r.status,
         r.transportOk ? "ok" : text::ToUtf8(r.error).c_str());
  return r;
}

// Refused before any request was sent. Wine's WinHTTP reports every refused certificate as
// ERROR_WINHTTP_SECURE_CHANNEL_ERROR without the secure-failure callback, so the reason is not
// checked here (the Linux tests check it against libcurl).
bool Refused(const plat::HttpResponse& r) { return !r.transportOk && r.status == 0 && !r.error.empty(); }

}  // namespace

TEST_CASE("[before] its root is trusted, the test server is refused as untrusted") {
  CHECK(Refused(Head(g_trusted)));
}

TEST_CASE("[after] its root is trusted, the test server answers over HTTPS") {
  plat::HttpResponse r = Head(g_trusted);
  CHECK(r.transportOk);
  CHECK_EQ(r.status, 200);
}

TEST_CASE("[after] a root nobody trusts, a wrong host name and an expired certificate are refused") {
  CHECK(Refused(Head(g_other)));
  CHECK(Refused(Head(g_wrongName)));
  CHECK(Refused(Head(g_expired)));
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: https_test TRUSTED OTHER WRONGNAME EXPIRED FILTER\n");
    return 2;
  }
  g_trusted = argv[1];
  g_other = argv[2];
  g_wrongName = argv[3];
  g_expired = argv[4];
  return winetest::RunAll(text::ToUtf8(argv[5]));
}
