/*
 * Checks the security token of a Windows login in a single GSSAPI round and reports who the client
 * is or why it was refused. AcceptSecurityToken takes service keys from the given keytab, accepts
 * the token, copies name and reply token into plain strings, then releases the GSSAPI objects.
 * Nothing is kept between calls, so each login reads its keys anew.
 */
#include "tests/support/tds_gss.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>

namespace tds {
namespace {

// One status code can carry several messages; GSSAPI leaves context non-zero while more remain,
// and they are joined with "; ". A failing lookup ends the loop with the text gathered so far.
std::string StatusText(OM_uint32 code, int type) {
  std::string text;
  OM_uint32 context = 0, minor = 0;
  do {
    gss_buffer_desc part = GSS_C_EMPTY_BUFFER;
    if (GSS_ERROR(gss_display_status(&minor, code, type, GSS_C_NO_OID, &context, &part))) break;
    if (!text.empty()) text += "; ";
    text.append(static_cast<const char*>(part.value), part.length);
    gss_release_buffer(&minor, &part);
  } while (context != 0);
  return text;
}

std::string Failure(const char* what, OM_uint32 major, OM_uint32 minor) {
  std::string text = std::string(what) + ": " + StatusText(major, GSS_C_GSS_CODE);
  if (minor != 0) text += " (" + StatusText(minor, GSS_C_MECH_CODE) + ")";
  return text;
}

}  // namespace

SecurityCheck AcceptSecurityToken(const std::string& token, const std::string& keytab) {
  SecurityCheck check;
  if (token.empty()) {
    check.error = "no security token";
    return check;
  }
  OM_uint32 major = 0, minor = 0, ignored = 0;
  gss_cred_id_t credential = GSS_C_NO_CREDENTIAL;
  // Without a keytab the credential stays GSS_C_NO_CREDENTIAL, which makes the accept call below
  // use GSSAPI's default acceptor keys.
  if (!keytab.empty()) {
    gss_key_value_element_desc element{"keytab", keytab.c_str()};
    gss_key_value_set_desc store{1, &element};
    major = gss_acquire_cred_from(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, GSS_C_NO_OID_SET, GSS_C_ACCEPT, &store,
                                  &credential, nullptr, nullptr);
    if (GSS_ERROR(major)) {
      check.error = Failure("the service keys", major, minor);
      return check;
    }
  }
  gss_ctx_id_t context = GSS_C_NO_CONTEXT;
  gss_name_t client = GSS_C_NO_NAME;
  gss_buffer_desc input{token.size(), const_cast<char*>(token.data())};
  gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
  major = gss_accept_sec_context(&minor, &context, credential, &input, GSS_C_NO_CHANNEL_BINDINGS, &client, nullptr,
                                 &output, nullptr, nullptr, nullptr);
  if (output.length) check.reply.assign(static_cast<const char*>(output.value), output.length);
  if (major == GSS_S_COMPLETE) {
    gss_buffer_desc name = GSS_C_EMPTY_BUFFER;
    if (!GSS_ERROR(gss_display_name(&ignored, client, &name, nullptr))) {
      check.principal.assign(static_cast<const char*>(name.value), name.length);
      check.accepted = true;
      gss_release_buffer(&ignored, &name);
    } else {
      check.error = "the client's name could not be read";
    }
  } else if (major == GSS_S_CONTINUE_NEEDED) {
    // This status is not a GSSAPI error, so it gets words of its own instead of a status text.
    check.error = "the security token asks for another round";
  } else {
    check.error = Failure("the security token", major, minor);
  }
  // GSSAPI may produce an output token even when it refuses, so the reply is dropped unless the
  // client was accepted.
  if (!check.accepted) check.reply.clear();
  gss_release_buffer(&ignored, &output);
  gss_release_name(&ignored, &client);
  if (context != GSS_C_NO_CONTEXT) gss_delete_sec_context(&ignored, &context, GSS_C_NO_BUFFER);
  if (credential != GSS_C_NO_CREDENTIAL) gss_release_cred(&ignored, &credential);
  return check;
}

}  // namespace tds
