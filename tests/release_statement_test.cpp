// The release statement: its text, its dates, and the verdict a run gives it.
#include <gtest/gtest.h>

#include "fetch/release.h"

using namespace setup;

namespace {

// 64 characters is the length of a SHA-256 in hex, and lower case is the form the parser takes.
// The parentheses matter: with braces, {64, 'a'} would be a list of two characters.
const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

// Two folders with different hashes, so a lookup that picks the wrong folder gives a visibly wrong
// answer.
ReleaseStatement Statement(uint32_t serial, CalendarDate expires) {
  return {serial, expires, {{kHashA, "FTP/Update/Common/Setup/SHA256SUMS"}, {kHashB, "FTP/Update/Mart/Setup/SHA256SUMS"}}};
}

}  // namespace

TEST(ReleaseStatement, Parse) {
  const std::string good = "Serial: 12\nExpires: 2027-01-15\n" + kHashA + "  FTP/Update/Common/Setup/SHA256SUMS\n";
  // Errors are compared as whole texts, line number included. 4294967296 is 2 to the power of 32,
  // one more than a serial can hold; 2027 is no leap year, so its 29 February is refused; and a
  // folder counts as named twice even when the spelling differs in case.
  struct Case {
    const char* what;
    std::string text;
    const char* error;  // nullptr: it parses
  } cases[] = {
      {"the writer's form", good, nullptr},
      {"CRLF, comments and blank lines", "# made by hand\r\n\r\nSerial: 12\r\nExpires: 2027-01-15\r\n" + kHashA + "  FTP/Update/Common/Setup/SHA256SUMS\r\n", nullptr},
      {"no lists at all", "Serial: 1\nExpires: 2027-01-15\n", nullptr},
      {"no serial", "Expires: 2027-01-15\n", "no Serial line"},
      {"no expiry", "Serial: 3\n", "no Expires line"},
      {"serial 0", "Serial: 0\nExpires: 2027-01-15\n", "line 1: the serial is no number from 1 to 4294967295"},
      {"serial past 32 bits", "Serial: 4294967296\nExpires: 2027-01-15\n", "line 1: the serial is no number from 1 to 4294967295"},
      {"a negative serial", "Serial: -3\nExpires: 2027-01-15\n", "line 1: the serial is no number from 1 to 4294967295"},
      {"two serials", "Serial: 3\nSerial: 4\nExpires: 2027-01-15\n", "line 2: a second Serial"},
      {"a day that is not", "Serial: 3\nExpires: 2027-02-29\n", "line 2: the expiry is no date YYYY-MM-DD"},
      {"a date in another form", "Serial: 3\nExpires: 15.01.2027\n", "line 2: the expiry is no date YYYY-MM-DD"},
      {"an upper-case hash", good + std::string(64, 'A') + "  FTP/Update/Mart/Setup/SHA256SUMS\n",
       "line 4: neither Serial, Expires nor '<sha256>  <path>/SHA256SUMS'"},
      {"a path that leaves the tree", good + kHashB + "  FTP/../../SHA256SUMS\n", "line 4: 'FTP/../../SHA256SUMS' is no path of a folder's SHA256SUMS"},
      {"an absolute path", good + kHashB + "  /etc/SHA256SUMS\n", "line 4: '/etc/SHA256SUMS' is no path of a folder's SHA256SUMS"},
      {"not a list", good + kHashB + "  FTP/Update/Mart/Setup/DB.7z\n", "line 4: 'FTP/Update/Mart/Setup/DB.7z' is no path of a folder's SHA256SUMS"},
      {"a folder named twice", good + kHashB + "  ftp/update/common/setup/SHA256SUMS\n", "line 4: 'ftp/update/common/setup/SHA256SUMS' is named twice"},
      {"an HTML page", "<html><body>Not here</body></html>\n", "line 1: neither Serial, Expires nor '<sha256>  <path>/SHA256SUMS'"},
  };
  for (const auto& c : cases) {
    std::string error;
    std::optional<ReleaseStatement> s = ParseReleaseStatement(c.text, error);
    if (!c.error) {
      EXPECT_TRUE(s) << c.what << ": " << error;
    } else {
      // A refused text must give no statement at all, not a half-filled one with an error beside
      // it.
      EXPECT_FALSE(s) << c.what;
      EXPECT_EQ(error, c.error) << c.what;
    }
  }
  std::string error;
  // The table shows just that good parses; this second pass looks at the values read from it.
  std::optional<ReleaseStatement> s = ParseReleaseStatement(good, error);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->serial, 12u);
  EXPECT_EQ(s->expires, (CalendarDate{2027, 1, 15}));
  // Ends the test if the list is missing or doubled, since element 0 is read next.
  ASSERT_EQ(s->lists.size(), 1u);
  EXPECT_EQ(s->lists[0].path, "FTP/Update/Common/Setup/SHA256SUMS");
}

TEST(ReleaseStatement, WrittenTextReadsBackAndNamesEachFolder) {
  // The ends of the ranges make the round trip: the highest serial 32 bits can hold, and a leap
  // day.
  const ReleaseStatement s = Statement(4294967295u, {2028, 2, 29});
  std::string error;
  std::optional<ReleaseStatement> back = ParseReleaseStatement(ReleaseStatementText(s), error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->serial, s.serial);
  EXPECT_EQ(back->expires, s.expires);
  // The lookup takes the folder with its closing slash, not the path of its SHA256SUMS as the
  // statement writes it.
  EXPECT_EQ(ListHashInRelease(*back, "FTP/Update/Mart/Setup/"), kHashB);
  EXPECT_EQ(ListHashInRelease(*back, "ftp/update/mart/setup/"), kHashB) << "the server matches names without case";
  // A folder above a listed one has no hash of its own: the whole folder must match, not its
  // beginning.
  EXPECT_EQ(ListHashInRelease(*back, "FTP/Update/Mart/"), std::nullopt);
}

TEST(ReleaseStatement, DaysAndExpiry) {
  // Dates where day counting tends to slip: the first day of 2000, a leap day, the end of a year,
  // and 1 March 2100, which follows a February of 28 days because 2100 is no leap year.
  for (CalendarDate d : {CalendarDate{2000, 1, 1}, CalendarDate{2024, 2, 29}, CalendarDate{2026, 12, 31}, CalendarDate{2100, 3, 1}})
    EXPECT_EQ(DateOfDayNumber(DayNumber(d)), d) << CalendarDateText(d);
  EXPECT_EQ(DayNumber({2027, 1, 1}) - DayNumber({2026, 12, 31}), 1);
  // Fixes the zero point of the count, which the round trips above would not notice if it moved.
  EXPECT_EQ(DayNumber({1970, 1, 1}), 0);

  // The last day itself still counts as valid time. Seven days before it (8 January) the state
  // turns to ExpiringSoon, and eight days before it is still Valid. One day after (16 January) is
  // let through as grace, and from the second day on it is Expired.
  const CalendarDate last{2027, 1, 15};
  struct Case {
    const char* what;
    CalendarDate today;
    Expiry expiry;
  } cases[] = {
      {"a month before", {2026, 12, 15}, Expiry::Valid},
      {"eight days before", {2027, 1, 7}, Expiry::Valid},
      {"a week before", {2027, 1, 8}, Expiry::ExpiringSoon},
      {"its last day", {2027, 1, 15}, Expiry::ExpiringSoon},
      {"the day of grace", {2027, 1, 16}, Expiry::ExpiringSoon},
      {"the day after the grace", {2027, 1, 17}, Expiry::Expired},
      {"a year after", {2028, 1, 15}, Expiry::Expired},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpiryOn(last, c.today), c.expiry) << c.what;
}

TEST(ReleaseStatement, Verdict) {
  using Got = ReleaseFacts::Got;
  // With this date a statement ending on 2026-12-14 is in its day of grace, and one ending on
  // 2026-12-13 has expired.
  const CalendarDate today{2026, 12, 15};
  // Builds facts in which file, signature, key and text are all in order, so a case differs from
  // an accepted one just by its serial, its expiry or what with() changes. The fields not set here
  // keep their defaults.
  auto signedStatement = [&](uint32_t serial, CalendarDate expires, std::optional<uint32_t> highest) {
    ReleaseFacts f;
    f.statement = f.signature = Got::File;
    f.signatureGood = true;
    f.parsed = Statement(serial, expires);
    f.today = today;
    f.highestAccepted = highest;
    return f;
  };
  // Works on a copy and returns it, so each row starts from fresh facts. The parameter is auto
  // because each lambda has a type of its own.
  auto with = [](ReleaseFacts f, auto change) {
    change(f);
    return f;
  };
  // Where two faults meet, the row fixes which one is told: with serial 3 below the accepted 4 and
  // an expiry already past, the state is Expired, not RolledBack. Facts left at their defaults
  // mean that the statement did not come, which is Unreachable and not the same as NotThere.
  struct Case {
    const char* what;
    ReleaseFacts facts;
    ReleaseState state;
  } cases[] = {
      {"first statement this PC sees", signedStatement(4, {2027, 1, 15}, std::nullopt), ReleaseState::Accepted},
      {"a higher serial", signedStatement(5, {2027, 1, 15}, 4u), ReleaseState::Accepted},
      {"the same serial again", signedStatement(4, {2027, 1, 15}, 4u), ReleaseState::Accepted},
      {"a lower serial", signedStatement(3, {2027, 1, 15}, 4u), ReleaseState::RolledBack},
      {"expired", signedStatement(4, {2026, 12, 13}, std::nullopt), ReleaseState::Expired},
      {"expired and older: the expiry is said", signedStatement(3, {2026, 12, 1}, 4u), ReleaseState::Expired},
      {"yesterday's last day: the day of grace", signedStatement(4, {2026, 12, 14}, std::nullopt), ReleaseState::Accepted},
      {"no statement, none accepted", with(ReleaseFacts{}, [](auto& f) { f.statement = Got::NotThere; }), ReleaseState::None},
      {"no statement after one was accepted", with(ReleaseFacts{}, [](auto& f) { f.statement = Got::NotThere; f.highestAccepted = 2u; }),
       ReleaseState::Missing},
      {"the statement did not come", ReleaseFacts{}, ReleaseState::Unreachable},
      {"a statement without a signature", with(signedStatement(4, {2027, 1, 15}, std::nullopt), [](auto& f) { f.signature = Got::NotThere; }),
       ReleaseState::SignatureMissing},
      {"the signature did not come", with(signedStatement(4, {2027, 1, 15}, std::nullopt), [](auto& f) { f.signature = Got::Failed; }),
       ReleaseState::Unreachable},
      {"a bad signature", with(signedStatement(9, {2027, 1, 15}, 4u), [](auto& f) { f.signatureGood = false; f.parsed.reset(); }),
       ReleaseState::SignatureBad},
      {"a key that cannot check", with(signedStatement(4, {2027, 1, 15}, std::nullopt), [](auto& f) { f.keyUsable = false; }),
       ReleaseState::KeyUnusable},
      {"the PC's record is no number", with(signedStatement(9, {2027, 1, 15}, std::nullopt), [](auto& f) { f.recordUnreadable = true; }),
       ReleaseState::RecordUnreadable},
      {"longer than a statement may be", with(ReleaseFacts{}, [](auto& f) { f.statement = Got::File; f.tooLong = true; }), ReleaseState::Malformed},
      {"signed, but no statement", with(signedStatement(4, {2027, 1, 15}, std::nullopt), [](auto& f) { f.parsed.reset(); }),
       ReleaseState::Malformed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JudgeRelease(c.facts), c.state) << c.what;
    // Checked on each row against the expected state: fetching is allowed for Accepted and for
    // None, and any other state must stop it.
    EXPECT_EQ(ReleaseAllowsFetching(c.state), c.state == ReleaseState::Accepted || c.state == ReleaseState::None) << c.what;
  }
}

TEST(ReleaseStatement, TheBoxSaysWhichCheckRefused) {
  // Its expiry and serial 3, together with the 7 passed below as the highest accepted serial, are
  // the values the expected sentences contain.
  const ReleaseStatement older = Statement(3, {2026, 12, 1});
  struct Case {
    ReleaseState state;
    std::wstring says;
  } cases[] = {
      {ReleaseState::Expired, L"유효 기간이 2026-12-01에 끝났습니다"},
      {ReleaseState::RolledBack, L"서버의 릴리스 번호 3가 이 PC가 이미 받은 릴리스 번호 7보다 낮습니다"},
      {ReleaseState::SignatureBad, L"서명이 없거나 TrustedSumsKey와 맞지 않습니다"},
      {ReleaseState::SignatureMissing, L"서명이 없거나 TrustedSumsKey와 맞지 않습니다"},
      {ReleaseState::Missing, L"서버에 릴리스 정보가 없습니다. 이 PC는 릴리스 번호 7를 이미 받았습니다."},
      {ReleaseState::RecordUnreadable, L"릴리스 번호(ReleaseSerial)를 읽을 수 없어"},
  };
  for (const auto& c : cases) {
    std::wstring box = ReleaseRefusalText(c.state, older, 7u);
    // The sentence may stand anywhere in the box, since other text surrounds it.
    EXPECT_NE(box.find(c.says), std::wstring::npos) << ReleaseStateText(c.state);
    // rfind with position 0 can match at the very start alone, so this demands that each box opens
    // with the same refusal.
    EXPECT_EQ(box.rfind(L"업데이트 서버의 릴리스 정보(RELEASE)를 받아들일 수 없어", 0), 0u);
  }
}
