// The Windows login of the TDS test server: the security token of a LOGIN7 with integrated
// security (its SSPI data) accepted through GSSAPI, as SQL Server accepts a Kerberos login.
#pragma once

#include <string>

namespace tds {

struct SecurityCheck {
  bool accepted = false;
  std::string principal;  // the client, e.g. clerk@MART.TEST, when accepted
  std::string reply;      // the token to send back (SSPI token), empty when GSSAPI gives none
  std::string error;      // why it was refused, GSSAPI's words
};

// One round of gss_accept_sec_context over TOKEN with the service keys of KEYTAB (a file; empty:
// GSSAPI's default, KRB5_KTNAME). A token that needs a further round is refused.
SecurityCheck AcceptSecurityToken(const std::string& token, const std::string& keytab);

}  // namespace tds
