// Windows logins against the TDS test server: a throwaway Kerberos realm (start_kerberos of
// tests/wine/lib.sh, as the Wine run makes it), FreeTDS's GSSAPI login through unixODBC, and the
// server's check of the token with its service keytab.
#include <gtest/gtest.h>
#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/odbc/odbc_connection.h"
#include "platform/text.h"
#include "tests/support/tds_gss.h"
#include "tests/support/tds_server.h"

namespace {

namespace fs = std::filesystem;

bool HaveKdc() { return std::system("command -v krb5kdc kdb5_util kadmin.local kinit >/dev/null 2>&1") == 0; }

// The realm MART.TEST with the service MSSQLSvc/127.0.0.1:PORT, its KDC running, and this
// process's Kerberos client pointed at it (KRB5_CONFIG, KRB5CCNAME).
class Realm {
 public:
  explicit Realm(int port) {
    char pattern[] = "/tmp/martsetup-realm-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::string command = "bash -c 'source \"" SOURCE_DIR "/tests/wine/lib.sh\" && start_kerberos \"" + dir_ +
                          "\" 127.0.0.1 " + std::to_string(port) + " && echo $KDC_PID >\"" + dir_ + "/kdc.pid\"'";
    started_ = std::system(command.c_str()) == 0;
    std::ifstream(dir_ + "/kdc.pid") >> pid_;
    setenv("KRB5_CONFIG", (dir_ + "/krb5.conf").c_str(), 1);
    setenv("KRB5CCNAME", ("FILE:" + dir_ + "/ccache").c_str(), 1);
    setenv("KRB5RCACHEDIR", dir_.c_str(), 1);  // the server's replay cache, not /var/tmp's
  }
  ~Realm() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    unsetenv("KRB5_CONFIG");
    unsetenv("KRB5CCNAME");
    unsetenv("KRB5RCACHEDIR");
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  bool started() const { return started_ && pid_ > 0; }
  std::string File(const char* name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
  bool started_ = false;
  int pid_ = 0;
};

class WindowsLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveKdc()) GTEST_SKIP() << "MIT Kerberos's KDC is not installed (scripts/install-linux-deps.sh)";
    setenv("ODBCSYSINI", ODBC_CONFIG_DIR, 1);
    setenv("TDSVER", "7.4", 1);
    realm = std::make_unique<Realm>(server.port());
    ASSERT_TRUE(realm->started());
    server.SetKeytab(realm->File("service.keytab"));
  }
  plat::SqlLogin Login() {
    plat::SqlLogin l;
    l.host = L"127.0.0.1";
    l.port = server.port();
    l.database = L"CorvelMart";
    l.user = L"sa";  // not sent
    l.password = L"quelbin";
    l.windowsAuthentication = true;
    return l;
  }
  tds::Server server;
  std::unique_ptr<Realm> realm;
  std::unique_ptr<plat::SqlConnection> db = odbc::CreateConnection();
};

TEST_F(WindowsLogin, TicketOfTheRealmOpensTheLoginAsItsPrincipal) {
  ASSERT_TRUE(db->Open(Login())) << text::ToUtf8(db->ErrorText());
  auto logins = server.Logins();
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_TRUE(logins[0].integratedSecurity);
  EXPECT_TRUE(logins[0].accepted);
  EXPECT_EQ(logins[0].principal, u"clerk@MART.TEST");
  EXPECT_EQ(logins[0].user, u"");
  EXPECT_EQ(logins[0].password, u"");
  EXPECT_TRUE(db->Execute(L"use [master]")) << text::ToUtf8(db->ErrorText());
  EXPECT_EQ(server.Batches().size(), 1u);
}

// The ticket is good, but this server cannot read it or takes no Windows logins: refused with
// SQL Server's error for Windows logins, and the connection stays closed.
TEST_F(WindowsLogin, ServerThatCannotCheckTheTicketRefusesIt) {
  struct Case {
    const char* what;
    std::string keytab;
    bool acceptIntegrated;
  } cases[] = {
      {"a keytab without the service's key", realm->File("client.keytab"), true},
      {"a keytab that is not there", realm->File("missing.keytab"), true},
      {"Windows logins not accepted", realm->File("service.keytab"), false},
  };
  for (const auto& c : cases) {
    server.SetKeytab(c.keytab);
    server.AcceptIntegratedSecurity(c.acceptIntegrated);
    size_t before = server.Logins().size();
    EXPECT_FALSE(db->Open(Login())) << c.what;
    EXPECT_FALSE(db->IsOpen()) << c.what;
    EXPECT_TRUE(db->ErrorText().ends_with(L"cannot be used with Windows authentication.")) << c.what << ": " << text::ToUtf8(db->ErrorText());
    auto logins = server.Logins();
    ASSERT_EQ(logins.size(), before + 1) << c.what;
    EXPECT_TRUE(logins.back().integratedSecurity) << c.what;
    EXPECT_FALSE(logins.back().accepted) << c.what;
    EXPECT_EQ(logins.back().principal, u"") << c.what;
    EXPECT_FALSE(logins.back().securityError.empty()) << c.what;
  }
  EXPECT_TRUE(server.Batches().empty());
}

// The server's check on its own, with tokens made here for the service: only a fresh, whole one
// is accepted, and its reply completes the client's mutual authentication.
TEST_F(WindowsLogin, OnlyAFreshWholeTokenIsAccepted) {
  OM_uint32 minor = 0;
  std::string service = "MSSQLSvc/127.0.0.1:" + std::to_string(server.port());
  gss_buffer_desc nameText{service.size(), service.data()};
  gss_name_t target = GSS_C_NO_NAME;
  ASSERT_EQ(gss_import_name(&minor, &nameText, GSS_KRB5_NT_PRINCIPAL_NAME, &target), GSS_S_COMPLETE);
  auto tokenOf = [&](gss_ctx_id_t& context) {
    gss_buffer_desc out = GSS_C_EMPTY_BUFFER;
    OM_uint32 major = gss_init_sec_context(&minor, GSS_C_NO_CREDENTIAL, &context, target, GSS_C_NO_OID,
                                           GSS_C_MUTUAL_FLAG, 0, GSS_C_NO_CHANNEL_BINDINGS, GSS_C_NO_BUFFER,
                                           nullptr, &out, nullptr, nullptr);
    EXPECT_EQ(major, GSS_S_CONTINUE_NEEDED);
    std::string token(static_cast<const char*>(out.value), out.length);
    gss_release_buffer(&minor, &out);
    return token;
  };
  gss_ctx_id_t client = GSS_C_NO_CONTEXT, other = GSS_C_NO_CONTEXT;
  std::string token = tokenOf(client), second = tokenOf(other);
  ASSERT_GT(token.size(), 100u);
  const std::string keytab = realm->File("service.keytab");

  auto fresh = tds::AcceptSecurityToken(token, keytab);
  EXPECT_TRUE(fresh.accepted) << fresh.error;
  EXPECT_EQ(fresh.principal, "clerk@MART.TEST");
  ASSERT_FALSE(fresh.reply.empty());
  gss_buffer_desc reply{fresh.reply.size(), fresh.reply.data()};
  gss_buffer_desc none = GSS_C_EMPTY_BUFFER;
  EXPECT_EQ(gss_init_sec_context(&minor, GSS_C_NO_CREDENTIAL, &client, target, GSS_C_NO_OID, GSS_C_MUTUAL_FLAG, 0,
                                 GSS_C_NO_CHANNEL_BINDINGS, &reply, nullptr, &none, nullptr, nullptr),
            GSS_S_COMPLETE);

  std::string flipped = second;
  flipped[flipped.size() - 20] ^= 0x01;  // inside the encrypted authenticator
  struct Case {
    const char* what;
    std::string token, keytab;
  } refused[] = {
      {"the same token again (a replay)", token, keytab},
      {"a token cut short", second.substr(0, second.size() / 2), keytab},
      {"a token with one bit changed", flipped, keytab},
      {"no token", "", keytab},
      {"bytes that are no token", std::string(64, '\x60'), keytab},
      {"the right token, the wrong keys", second, realm->File("client.keytab")},
  };
  for (const auto& c : refused) {
    auto check = tds::AcceptSecurityToken(c.token, c.keytab);
    EXPECT_FALSE(check.accepted) << c.what;
    EXPECT_EQ(check.principal, "") << c.what;
    EXPECT_EQ(check.reply, "") << c.what;
    EXPECT_FALSE(check.error.empty()) << c.what;
  }
  // The untouched second token is still good: the refusals above were the tokens' fault.
  EXPECT_TRUE(tds::AcceptSecurityToken(second, keytab).accepted);
  gss_delete_sec_context(&minor, &client, GSS_C_NO_BUFFER);
  gss_delete_sec_context(&minor, &other, GSS_C_NO_BUFFER);
  gss_release_name(&minor, &target);
}

}  // namespace
