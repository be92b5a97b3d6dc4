/*
 * Speaks the server side of TDS over plain sockets: one thread accepts connections and a worker
 * thread per client reads a message, builds the whole reply as a token string and sends it before
 * reading the next. Logins and batches go to a Session when a factory is set; otherwise accounts_
 * decides logins and failures_ decides which statements fail. mutex_ guards the accounts,
 * failures, recorded logins and batches, and the client list while workers run. The destructor
 * must stop the acceptor before the workers, since the acceptor adds to both lists it walks.
 */
#include "tests/support/tds_server.h"

#include "tests/support/tds_gss.h"

#include "platform/text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tds {
namespace {

// Packet types and tokens of the protocol.
constexpr uint8_t kSqlBatch = 0x01, kReply = 0x04, kAttention = 0x06, kLogin7 = 0x10, kPrelogin = 0x12;
constexpr uint8_t kEndOfMessage = 0x01;
constexpr uint8_t kTokError = 0xAA, kTokInfo = 0xAB, kTokLoginAck = 0xAD, kTokEnvChange = 0xE3, kTokSspi = 0xED,
                  kTokDone = 0xFD;
// These are bits that are combined: a failed statement with more results to follow is 0x02 | 0x01
// = 0x03.
constexpr uint16_t kDoneFinal = 0x00, kDoneMore = 0x01, kDoneError = 0x02, kDoneCount = 0x10, kDoneAttn = 0x20;
// Versions are compared as numbers: from this one on, line numbers take four bytes instead of two,
// row counts eight instead of four, and batches may begin with a header block.
constexpr uint32_t kTds72 = 0x72090002;
const std::u16string kServerName = u"FIXTURE";

// ---- writing -------------------------------------------------------------------------------
void U8(std::string& b, uint8_t v) { b.push_back(static_cast<char>(v)); }
void U16(std::string& b, uint16_t v) { U8(b, v & 0xFF); U8(b, v >> 8); }
void U32(std::string& b, uint32_t v) { U16(b, v & 0xFFFF); U16(b, v >> 16); }
// High byte first, unlike the other writers; LoginAck needs the version in this order.
void U32Be(std::string& b, uint32_t v) { for (int s = 24; s >= 0; s -= 8) U8(b, (v >> s) & 0xFF); }
void Ucs2(std::string& b, const std::u16string& s) { for (char16_t c : s) U16(b, c); }
// The one-byte length counts UTF-16 units, not bytes, so a string must have at most 255 of them.
// UsVarchar does the same with a two-byte length.
void BVarchar(std::string& b, const std::u16string& s) { U8(b, static_cast<uint8_t>(s.size())); Ucs2(b, s); }
void UsVarchar(std::string& b, const std::u16string& s) { U16(b, static_cast<uint16_t>(s.size())); Ucs2(b, s); }

// A token with a two-byte length before its body.
std::string Sized(uint8_t token, const std::string& body) {
  std::string t;
  U8(t, token);
  U16(t, static_cast<uint16_t>(body.size()));
  return t + body;
}

std::string EnvChange(uint8_t type, const std::u16string& now, const std::u16string& before) {
  std::string b;
  U8(b, type);
  BVarchar(b, now);
  BVarchar(b, before);
  return Sized(kTokEnvChange, b);
}

std::string CollationChange() {
  std::string b;
  U8(b, 7);  // SQL collation: Korean_Wansung_CI_AS (LCID 0x0412, case-insensitive)
  const uint8_t collation[] = {0x12, 0x04, 0xD0, 0x00, 0x00};
  U8(b, sizeof collation);
  for (uint8_t c : collation) U8(b, c);
  U8(b, 0);
  return Sized(kTokEnvChange, b);
}

// Builds an error or info token; both share this layout, and only the width of the line number
// depends on the client's version.
std::string Message(uint8_t token, int32_t number, uint8_t state, uint8_t severity, const std::u16string& text,
                    int line, uint32_t version) {
  std::string b;
  U32(b, static_cast<uint32_t>(number));
  U8(b, state);
  U8(b, severity);
  UsVarchar(b, text);
  BVarchar(b, kServerName);
  BVarchar(b, u"");
  if (version >= kTds72) U32(b, static_cast<uint32_t>(line));
  else U16(b, static_cast<uint16_t>(line));
  return Sized(token, b);
}

std::string Done(uint16_t status, uint64_t rows, uint32_t version) {
  std::string t;
  U8(t, kTokDone);
  U16(t, status);
  U16(t, 0);
  if (version >= kTds72) { U32(t, rows & 0xFFFFFFFF); U32(t, rows >> 32); }
  else U32(t, static_cast<uint32_t>(rows));
  return t;
}

std::string LoginAck(uint32_t version) {
  std::string b;
  U8(b, 1);  // T-SQL
  // TDS 7.0 is the exception in the acknowledgement: the client asks with 0x70000000 and is
  // answered 0x07000000. Other versions are echoed.
  U32Be(b, version == 0x70000000 ? 0x07000000 : version);
  BVarchar(b, u"Microsoft SQL Server");
  const uint8_t programVersion[] = {11, 0, 0x0B, 0xB8};  // 11.0.3000
  for (uint8_t c : programVersion) U8(b, c);
  return Sized(kTokLoginAck, b);
}

// ---- reading -------------------------------------------------------------------------------
bool ReadExact(int fd, char* p, size_t n) {
  // recv may return fewer bytes than asked for, so it is repeated until n are in. A closed
  // connection and an error both give false, which ends the worker's loop.
  while (n > 0) {
    ssize_t got = recv(fd, p, n, 0);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// One message, put together from its packets.
bool ReadMessage(int fd, uint8_t& type, std::string& payload) {
  payload.clear();
  for (;;) {
    char h[8];
    if (!ReadExact(fd, h, sizeof h)) return false;
    // The header's length is big-endian and includes the header's own 8 bytes. A smaller value is
    // refused, as the subtraction below would wrap around.
    size_t length = (static_cast<uint8_t>(h[2]) << 8) | static_cast<uint8_t>(h[3]);
    if (length < 8) return false;
    std::string body(length - 8, '\0');
    if (!ReadExact(fd, body.data(), body.size())) return false;
    type = static_cast<uint8_t>(h[0]);
    payload += body;
    if (static_cast<uint8_t>(h[1]) & kEndOfMessage) return true;
  }
}

// Splits the payload into packets of at most packetSize bytes, header included. With 4096, a
// payload of 5000 bytes goes out as 4088 and then 912, and only the second packet has the
// end-of-message bit. The loop tests at its end so that an empty payload still sends one packet.
bool SendMessage(int fd, const std::string& payload, size_t packetSize) {
  size_t chunk = packetSize > 512 ? packetSize - 8 : 504;
  uint8_t id = 1;
  size_t at = 0;
  do {
    size_t n = std::min(chunk, payload.size() - at);
    bool last = at + n == payload.size();
    std::string packet;
    U8(packet, kReply);
    U8(packet, last ? kEndOfMessage : 0);
    uint16_t length = static_cast<uint16_t>(n + 8);
    U8(packet, length >> 8);
    U8(packet, length & 0xFF);
    // U16 writes the low byte first, so this goes out as 00 34, the header's big-endian form of
    // 52.
    U16(packet, 0x3400);  // server process id 52
    U8(packet, id++);
    U8(packet, 0);
    packet.append(payload, at, n);
    for (size_t sent = 0; sent < packet.size();) {
      // send may take only part of the packet, hence the loop. MSG_NOSIGNAL turns a client that
      // has gone away into a failed send instead of a SIGPIPE that would end the process.
      ssize_t k = send(fd, packet.data() + sent, packet.size() - sent, MSG_NOSIGNAL);
      if (k <= 0) return false;
      sent += static_cast<size_t>(k);
    }
    at += n;
  } while (at < payload.size());
  return true;
}

// The casts to uint8_t keep a byte of 0x80 or more from being sign-extended and spoiling the high
// bits. The caller must make sure that at + 1 is inside the string.
uint16_t Get16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}
uint32_t Get32(const std::string& b, size_t at) { return Get16(b, at) | (static_cast<uint32_t>(Get16(b, at + 2)) << 16); }

// Stops at the end of the buffer, so the result can be shorter than chars; a lone last byte is
// left out.
std::u16string Ucs2At(const std::string& b, size_t at, size_t chars) {
  std::u16string s;
  for (size_t i = 0; i < chars && at + 2 * i + 1 < b.size(); ++i) s.push_back(static_cast<char16_t>(Get16(b, at + 2 * i)));
  return s;
}

// A string of the login record, given by its offset/length pair at the field's position.
std::u16string LoginField(const std::string& b, size_t field, bool password = false) {
  if (field + 4 > b.size()) return {};
  // The offset counts bytes from the start of the record, while the length counts characters of
  // two bytes each. A field that reaches past the record is read as empty.
  size_t offset = Get16(b, field), chars = Get16(b, field + 2);
  if (offset + 2 * chars > b.size()) return {};
  if (!password) return Ucs2At(b, offset, chars);
  // Each byte of the password: nibbles swapped, then XOR 0xA5. Undone in reverse.
  std::string bytes = b.substr(offset, 2 * chars);
  for (char& c : bytes) {
    // For example, "a" (0x61) arrives as 0xB3: XOR 0xA5 gives 0x16, and swapping the nibbles gives
    // 0x61.
    uint8_t v = static_cast<uint8_t>(c) ^ 0xA5;
    c = static_cast<char>(((v << 4) | (v >> 4)) & 0xFF);
  }
  return Ucs2At(bytes, 0, chars);
}

LoginRecord ParseLogin(const std::string& b) {
  LoginRecord r;
  // A record too short for the fixed part comes back with its defaults, before the direct reads
  // below.
  if (b.size() < 86) return r;
  r.tdsVersion = Get32(b, 4);
  r.integratedSecurity = (static_cast<uint8_t>(b[25]) & 0x80) != 0;
  r.hostName = LoginField(b, 36);
  r.user = LoginField(b, 40);
  r.password = LoginField(b, 44, true);
  r.appName = LoginField(b, 48);
  r.database = LoginField(b, 68);
  return r;
}

// The SSPI data of the login record: offset and length in bytes at 78; a length of 0xFFFF means
// the four-byte length at 90 (TDS 7.2 and later) holds it.
std::string SspiData(const std::string& b) {
  if (b.size() < 82) return {};
  size_t offset = Get16(b, 78), length = Get16(b, 80);
  if (length == 0xFFFF && b.size() >= 94) length = Get32(b, 90);
  // The offset is checked first so that the subtraction cannot wrap. The empty result leads
  // AcceptSecurityToken to refuse the login.
  if (offset > b.size() || length > b.size() - offset) return {};
  return b.substr(offset, length);
}

// Takes each line that is not blank as one statement: "a\n\nb" gives two. After the last line
// start becomes size + 1, which ends the loop, even for an empty text.
std::vector<std::u16string> Statements(const std::u16string& text) {
  std::vector<std::u16string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string line = text.substr(start, end - start);
    if (line.find_first_not_of(u" \t\r") != std::u16string::npos) out.push_back(line);
    start = end + 1;
  }
  return out;
}

// Keeps a batch of many lines on one line of the record file; the backslash is doubled so that a
// literal \n in the text stays distinguishable from a line break.
std::string Escaped(const std::u16string& s) {
  std::string out;
  for (char c : Utf8(s)) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else out.push_back(c);
  }
  return out;
}

}  // namespace

std::string Utf8(const std::u16string& s) {
  std::string bytes;
  for (char16_t c : s) U16(bytes, c);
  return text::ToUtf8(text::FromUtf16Le(bytes));
}

std::u16string FromUtf8(const std::string& s) {
  std::string bytes = text::ToUtf16Le(text::FromUtf8(s));
  return Ucs2At(bytes, 0, bytes.size() / 2);
}

namespace {
// Listens on the IPv4 address (empty: loopback) and port (0: any free one, which port then names).
int Listen(const std::string& address, int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  int yes = 1;
  // Lets a restarted server take the same port again while old connections still linger in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!address.empty() && inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
    close(fd);
    throw std::runtime_error("no IPv4 address: " + address);
  }
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) {
    close(fd);
    throw std::runtime_error("cannot listen on " + (address.empty() ? std::string("loopback") : address) + " port " + std::to_string(port));
  }
  socklen_t len = sizeof a;
  // With port 0 the system picks the port at bind, so the real number has to be read back from the
  // socket.
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}
}  // namespace

// The silent port listens but is never accepted from: the system completes a client's connection,
// yet nothing answers it. The acceptor thread starts last because it uses the sockets and the pipe
// opened before it.
Server::Server(ServerOptions options) : port_(options.port) {
  listen_ = Listen(options.address, port_);
  if (options.silentPort) silent_ = Listen("", silentPort_);
  if (pipe(wake_) != 0) throw std::runtime_error("pipe failed");
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

Server::~Server() {
  stopping_ = true;
  char c = 0;
  (void)!write(wake_[1], &c, 1);
  // Once the acceptor has ended, clients_ and workers_ no longer grow. Shutting the sockets down
  // then makes blocked reads return, so the workers can be joined. The descriptors are closed only
  // after that, as a number closed earlier could be reused while a worker still holds it.
  acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : clients_) shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : workers_) t.join();
  for (int fd : clients_) close(fd);
  close(listen_);
  if (silent_ >= 0) close(silent_);
  close(wake_[0]);
  close(wake_[1]);
}

void Server::AddAccount(const std::u16string& user, const std::u16string& password) {
  std::lock_guard<std::mutex> lock(mutex_);
  accounts_[user] = password;
}

void Server::AddFailure(Failure f) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_.push_back(std::move(f));
}

std::vector<LoginRecord> Server::Logins() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return logins_;
}

std::vector<std::u16string> Server::Batches() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return batches_;
}

// The file is opened and closed for each line, so another process can follow it while the server
// runs. Without a file name, or when it cannot be opened, the line is dropped.
void Server::Record(const std::string& line) {
  if (recordFile_.empty()) return;
  if (FILE* f = std::fopen(recordFile_.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

void Server::AcceptLoop() {
  while (!stopping_) {
    pollfd p[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // There is no timeout, so setting stopping_ alone would not wake an idle loop; the byte the
    // destructor writes to the pipe does.
    if (poll(p, 2, -1) < 0) continue;
    if (p[1].revents || stopping_) break;
    int fd = accept(listen_, nullptr, nullptr);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    clients_.push_back(fd);
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

void Server::Serve(int fd) {
  uint32_t version = 0x74000004;
  size_t packetSize = 4096;
  bool counted = false;
  std::unique_ptr<Session> session = sessions_ ? sessions_() : nullptr;
  uint8_t type;
  std::string in;
  while (ReadMessage(fd, type, in)) {
    // A connection counts from its first complete message, so one that merely opens and closes the
    // port is not counted.
    if (!counted) { ++connections_; counted = true; }
    std::string out;
    if (type == kPrelogin) {
      // VERSION 11.0.3000, ENCRYPTION not supported, INSTOPT, THREADID (empty), MARS off.
      const uint8_t options[][2] = {{0x00, 6}, {0x01, 1}, {0x02, 1}, {0x03, 0}, {0x04, 1}};
      // The data starts after five entries of five bytes and the terminator, at 26. VERSION is
      // therefore at 26, ENCRYPTION at 32, INSTOPT at 33, and both the empty THREADID and MARS at
      // 34. The lengths in options must add up to the size of data, here 9.
      uint16_t offset = 5 * 5 + 1;
      for (auto& o : options) {
        U8(out, o[0]);
        U8(out, static_cast<uint8_t>(offset >> 8)); U8(out, offset & 0xFF);
        U8(out, 0); U8(out, o[1]);
        offset = static_cast<uint16_t>(offset + o[1]);
      }
      U8(out, 0xFF);
      const uint8_t data[] = {11, 0, 0x0B, 0xB8, 0, 0, /*encryption*/ 2, /*instopt*/ 0, /*mars*/ 0};
      for (uint8_t c : data) U8(out, c);
    } else if (type == kLogin7) {
      LoginRecord r = ParseLogin(in);
      if (r.tdsVersion) version = r.tdsVersion;
      // The client's packet size is taken only from 512 up; otherwise 4096 stays. The size applies
      // to this login reply already.
      if (in.size() >= 12 && Get32(in, 8) >= 512) packetSize = Get32(in, 8);
      std::string reply;
      if (r.integratedSecurity && !acceptIntegrated_) {
        r.securityError = "Windows logins are not accepted";
      } else if (r.integratedSecurity) {
        SecurityCheck check = AcceptSecurityToken(SspiData(in), keytab_);
        r.accepted = check.accepted;
        r.principal = FromUtf8(check.principal);
        r.securityError = check.error;
        reply = check.reply;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!r.integratedSecurity) {
          auto account = accounts_.find(r.user);
          r.accepted = account != accounts_.end() && account->second == r.password;
        }
      }
      std::u16string db = r.database.empty() ? u"master" : r.database;
      // This is the refusal the client gets unless the session changes it in Login.
      Failure refused{u"", r.integratedSecurity ? 18452 : 18456, 14,
                      r.integratedSecurity ? u"Login failed. The login is from an untrusted domain and cannot be used with Windows authentication."
                                           : u"Login failed for user '" + r.user + u"'."};
      // A Windows login reaches the session only once its ticket was accepted.
      if (session && (!r.integratedSecurity || r.accepted)) r.accepted = session->Login(r, db, refused);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        logins_.push_back(r);
      }
      std::string line = "login user=" + Utf8(r.user) + " password=" + Utf8(r.password) + " database=" +
                         Utf8(r.database) + " integrated=" + (r.integratedSecurity ? "yes" : "no") +
                         " accepted=" + (r.accepted ? "yes" : "no");
      if (r.accepted && r.integratedSecurity) line += " principal=" + Utf8(r.principal);
      if (!r.accepted && r.integratedSecurity) line += " refused: " + r.securityError;
      Record(line);
      if (r.accepted) {
        if (!reply.empty()) {
          U8(out, kTokSspi);
          U16(out, static_cast<uint16_t>(reply.size()));
          out += reply;
        }
        // The change types are 1 for the database, 2 for the language and 4 for the packet size,
        // which is sent as decimal digits.
        out += EnvChange(1, db, u"master");
        out += Message(kTokInfo, 5701, 2, 0, u"Changed database context to '" + db + u"'.", 1, version);
        out += CollationChange();
        out += EnvChange(2, u"한국어", u"");
        out += LoginAck(version);
        std::u16string size;
        for (char c : std::to_string(packetSize)) size.push_back(static_cast<char16_t>(c));
        out += EnvChange(4, size, size);
        out += Done(kDoneFinal, 0, version);
      } else {
        out += Message(kTokError, refused.number, 1, refused.severity, refused.message, 1, version);
        out += Done(kDoneError, 0, version);
      }
    } else if (type == kSqlBatch) {
      size_t skip = 0;
      // From TDS 7.2 on, a batch begins with a header block whose first four bytes give its total
      // length, themselves included: a value of 22 puts the text at byte 22. A length that exceeds
      // the message is not taken as a header.
      if (version >= kTds72 && in.size() >= 4 && Get32(in, 0) <= in.size()) skip = Get32(in, 0);
      std::u16string text = Ucs2At(in, skip, (in.size() - skip) / 2);
      std::vector<Failure> failures;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        batches_.push_back(text);
        // Copied so that the matching below runs without the lock while AddFailure may still add
        // entries.
        failures = failures_;
      }
      Record("batch " + Escaped(text));
      if (session) {
        Failure failure;
        if (session->Batch(text, failure)) {
          out += Done(kDoneFinal, 0, version);
        } else {
          out += Message(kTokError, failure.number, 1, failure.severity, failure.message, 1, version);
          out += Done(kDoneError, 0, version);
        }
        if (!SendMessage(fd, out, packetSize)) break;
        // The session answers the batch as a whole and its reply has just been sent, so the
        // per-statement answers and the send at the loop's end are passed over.
        continue;
      }
      auto statements = Statements(text);
      if (statements.empty()) out += Done(kDoneFinal, 0, version);
      // Every statement gets its own DONE, and a failure does not stop the ones after it. For
      // three statements with the second failing, the statuses are 0x11, 0x03 and 0x10. The
      // error's line number counts only the lines that are not blank.
      for (size_t i = 0; i < statements.size(); ++i) {
        uint16_t more = i + 1 < statements.size() ? kDoneMore : 0;
        const Failure* failure = nullptr;
        // The first entry in the order of adding whose text occurs in the statement wins.
        for (const auto& f : failures)
          if (statements[i].find(f.contains) != std::u16string::npos) { failure = &f; break; }
        if (failure) {
          out += Message(kTokError, failure->number, 1, failure->severity, failure->message, static_cast<int>(i + 1), version);
          out += Done(kDoneError | more, 0, version);
        } else {
          out += Done(kDoneCount | more, 1, version);
        }
      }
    } else if (type == kAttention) {
      // The worker reads the next message only after sending its reply, so a cancel that arrives
      // during a batch is acknowledged after that batch's full answer.
      out += Done(kDoneAttn, 0, version);
    } else {
      // The client gets an error and the connection stays open for further requests.
      Record("unsupported packet type " + std::to_string(type));
      out += Message(kTokError, 50000, 1, 16, u"The test server does not handle this request.", 1, version);
      out += Done(kDoneError, 0, version);
    }
    if (!SendMessage(fd, out, packetSize)) break;
  }
}

}  // namespace tds
