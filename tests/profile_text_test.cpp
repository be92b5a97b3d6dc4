// Many changes of a profile (INI) file in one pass (platform/profile_text.h), and the platform
// call built on it on the simulated PC.
#include <gtest/gtest.h>

#include "platform/profile_text.h"
#include "platform/sim/sim_platform.h"
#include "platform/text.h"
#include "support/machine_builder.h"

namespace {

using plat::ProfileChange;

ProfileChange Set(const std::wstring& section, const std::wstring& key, const std::wstring& value) { return {section, key, value}; }
// A change without a value is a deletion. It differs from setting an empty value, which would
// leave the line "key=" in the file.
ProfileChange Del(const std::wstring& section, const std::wstring& key) { return {section, key, std::nullopt}; }

// Splits the text, applies all changes at once and puts CRLF after each line, so a last line
// without an end gains one. The caller gets the changed flag through the reference. EXPECT is used
// since an ASSERT cannot stand in a function that returns a value.
std::wstring OnePass(const std::wstring& before, const std::vector<ProfileChange>& changes, bool& changed) {
  std::vector<std::wstring> lines = text::SplitLines(before);
  EXPECT_TRUE(plat::ApplyProfileChanges(lines, changes, changed));
  std::wstring out;
  for (const auto& l : lines) out += l + L"\r\n";
  return out;
}

// What a key at a time leaves: the simulated PC's own WritePrivateProfileStringW.
std::wstring KeyAtATime(const std::wstring& before, const std::vector<ProfileChange>& changes) {
  // The changes are applied one after another to the same text, so a later one sees what an
  // earlier one did. This result is the measure for the single pass.
  sim::IniText ini(before);
  for (const auto& c : changes) {
    if (c.value) ini.Set(c.section, c.key, *c.value);
    else ini.Remove(c.section, c.key);
  }
  return ini.ToText();
}

}  // namespace

TEST(ProfileChanges, OnePassLeavesWhatAKeyAtATimeLeaves) {
  // The section DOWNLOADINFO stands here twice, in different case, and late.sql is only in the
  // second. Profile functions look at the first section of a name alone, so deleting late.sql must
  // leave it there. Keys in mixed case, comments and double blank lines are included because the
  // pass must keep or match them.
  const std::wstring shop =
      L"; the store's settings\r\n[공통]\r\nDB_IP = 10.0.0.5 ; the server\r\n매장코드=0123\r\n\r\n"
      L"[DOWNLOADINFO]\r\nMart_100.sql=1\r\n; kept by hand\r\nCorvelMart.exe=2\r\nMART_101.SQL=3\r\n\r\n\r\n"
      L"[Other]\r\nx.sql=4\r\n[downloadinfo]\r\nlate.sql=5\r\n";
  // There is no expected text in the rows, as it comes from KeyAtATime. In the row with new keys,
  // DB_PORT is set to 4171 and later to 1433: it ends as one line with 1433, before DB_NAME,
  // because it was named first. Deleting "a" where a=1 and A=2 stand leaves A=2.
  struct Case {
    const char* what;
    std::wstring before;
    std::vector<ProfileChange> changes;
  } cases[] = {
      {"script keys of the first section of the name go; comments, blanks and other sections stay", shop,
       {Del(L"downloadinfo", L"mart_100.sql"), Del(L"DOWNLOADINFO", L"MART_101.SQL"), Del(L"DOWNLOADINFO", L"late.sql")}},
      {"a key is replaced where it stands, keeping the file's spelling", shop, {Set(L"공통", L"db_ip", L"127.0.0.1")}},
      {"new keys follow the section's last line that is not blank, in the order first named", shop,
       {Set(L"공통", L"DB_PORT", L"4171"), Set(L"공통", L"DB_NAME", L"CorvelMart"), Set(L"공통", L"DB_PORT", L"1433")}},
      {"new sections at the end, after a blank line", shop,
       {Set(L"POS", L"TITLE", L"TOVI"), Set(L"MAIN", L"TOVI", L"1"), Set(L"POS", L"TITLE_KOR", L"Tavelo")}},
      {"a new section in a file whose last line is not blank", L"top=1\r\n[T]\r\nx=1", {Set(L"U", L"k", L"v")}},
      {"a fresh file", L"", {Set(L"공통", L"DB_IP", L"127.0.0.1"), Set(L"FTP", L"UPDATE", L"1"), Set(L"공통", L"매장코드", L"0001")}},
      {"a repeated key loses its first line only", L"[S]\r\na=1\r\nA=2\r\nb=3\r\n", {Del(L"S", L"a")}},
      {"a key deleted after a new one was added", L"[S]\r\na=1\r\nlast=2\r\n\r\n[T]\r\n", {Set(L"S", L"new", L"x"), Del(L"S", L"last")}},
      {"deletions of keys and sections that are not there change nothing", shop, {Del(L"공통", L"none"), Del(L"Nowhere", L"k")}},
      {"a section that is only a header gets its keys under it", L"[S]\r\n[T]\r\nt=1\r\n", {Set(L"S", L"k", L"v")}},
      {"keys before any section are not in a section", L"k=top\r\n[S]\r\n", {Set(L"S", L"k", L"v"), Del(L"S", L"missing")}},
  };
  for (const auto& c : cases) {
    bool changed = false;
    EXPECT_EQ(OnePass(c.before, c.changes, changed), KeyAtATime(c.before, c.changes)) << c.what;
  }
  // Starts as true so that the check below proves the function clears the flag itself when no line
  // changes.
  bool changed = true;
  OnePass(shop, {Del(L"공통", L"none"), Set(L"공통", L"매장코드", L"0123")}, changed);
  EXPECT_FALSE(changed) << "a missing key deleted and a value written as it stands change no line";
  OnePass(shop, {Set(L"공통", L"DB_IP", L"10.0.0.5")}, changed);
  EXPECT_TRUE(changed) << "the line is written anew without its blanks and comment";
}

// A change may touch only its own line. The first row's value would otherwise end its line early
// and bring in a second [S] header and a key b. A key that starts with ";" or "[" would be read
// back as a comment or a header and never be found again.
TEST(ProfileChanges, AChangeThatIsNotALineOfItsOwnRefusesThemAll) {
  const std::wstring before = L"[S]\r\na=1\r\n";
  struct Case {
    const char* what;
    ProfileChange change;
  } cases[] = {
      {"a line break in the value", Set(L"S", L"a", L"1\r\n[S]\r\nb=2")},
      {"a lone LF in the value", Set(L"S", L"a", L"1\nb=2")},
      {"a NUL in the value", Set(L"S", L"a", std::wstring(L"1\0b", 3))},
      {"a line break in the key", Set(L"S", L"a\r\nb", L"1")},
      {"\"=\" in the key", Set(L"S", L"a=b", L"1")},
      {"an empty key", Del(L"S", L"")},
      {"a key that is a comment", Set(L"S", L";a", L"1")},
      {"a key that is a header", Set(L"S", L"[T]", L"1")},
      {"a key with blanks around it", Set(L"S", L" a", L"1")},
      {"\"]\" in the section", Set(L"S]x", L"a", L"1")},
      {"an empty section", Set(L"", L"a", L"1")},
  };
  for (const auto& c : cases) {
    std::vector<std::wstring> lines = text::SplitLines(before);
    bool changed = true;
    // A good change goes before the bad one. If the changes were applied as they were checked,
    // first=ok would already stand in the lines when the refusal came.
    EXPECT_FALSE(plat::ApplyProfileChanges(lines, {Set(L"S", L"first", L"ok"), c.change}, changed)) << c.what;
    // After a refusal the caller's lines are exactly as before, so they can still be used.
    EXPECT_EQ(lines, text::SplitLines(before)) << c.what;
  }
}

TEST(ProfileChanges, TheFileKeepsItsEncodingAndItsOtherBytes) {
  const std::vector<ProfileChange> drop{Del(L"DOWNLOADINFO", L"a.sql")};
  // The second line holds Korean text, whose bytes differ in each of the three encodings; reading
  // or writing with the wrong one would show there.
  const std::wstring before = L"[DOWNLOADINFO]\r\na.sql=1\r\n가게.exe=2\r\n", after = L"[DOWNLOADINFO]\r\n가게.exe=2\r\n";
  struct Case {
    const char* what;
    std::string bytes, expected;
  } cases[] = {
      {"ANSI (code page 949)", text::ToCodePage(before, 949), text::ToCodePage(after, 949)},
      {"UTF-16LE with its mark", "\xFF\xFE" + text::ToUtf16Le(before), "\xFF\xFE" + text::ToUtf16Le(after)},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + text::ToUtf8(before), "\xEF\xBB\xBF" + text::ToUtf8(after)},
  };
  for (const auto& c : cases) {
    bool changed = false;
    // Code page 949 is passed for every row but serves only bytes without a mark: the UTF-16 and
    // UTF-8 rows must come back in their own encoding with the mark kept.
    auto got = plat::ChangeProfileBytes(c.bytes, 949, drop, changed);
    // An empty optional would mean a refusal, and the value is read two lines below.
    ASSERT_TRUE(got) << c.what;
    EXPECT_TRUE(changed) << c.what;
    EXPECT_EQ(*got, c.expected) << c.what;
  }
  // Nothing to change: the bytes stay as they are, LF line ends included.
  bool changed = true;
  // The section exists but a.sql does not, so the deletion finds nothing to do.
  const std::string lf = text::ToCodePage(L"[DOWNLOADINFO]\n가게.exe=2\n", 949);
  EXPECT_EQ(plat::ChangeProfileBytes(lf, 949, drop, changed), lf);
  EXPECT_FALSE(changed);
  // A refused change gives an empty optional. Having nothing to change is different: there the
  // full bytes come back, so a caller can tell the two apart.
  EXPECT_FALSE(plat::ChangeProfileBytes(lf, 949, {Set(L"S", L"k", L"a\nb")}, changed));
}

TEST(ProfileChanges, TheSimulatedPcReadsOnceWritesOnceOrNotAtAll) {
  // Deleting from a file that does not exist succeeds and creates nothing, since the key is
  // already gone. With a folder in the file's place even a deletion fails. In the rows that fail
  // with a file present, its old text must remain whole.
  struct Case {
    const char* what;
    std::function<void(MachineBuilder&)> make;
    std::vector<ProfileChange> changes;
    bool ok;
    uint32_t error;            // LastError after a failure
    const char* after;         // the file's text afterwards; nullptr: no file
  } cases[] = {
      {"a file is made for a set", [](MachineBuilder&) {}, {Set(L"S", L"k", L"v")}, true, 0, "[S]\r\nk=v\r\n"},
      {"deletions alone make no file", [](MachineBuilder&) {}, {Del(L"S", L"k")}, true, 0, nullptr},
      {"a folder in the file's place: access denied", [](MachineBuilder& b) { b.Folder(L"D:\\POS\\Config.ini"); },
       {Set(L"S", L"k", L"v")}, false, plat::err::kAccessDenied, nullptr},
      {"a folder in the file's place, deletions alone", [](MachineBuilder& b) { b.Folder(L"D:\\POS\\Config.ini"); },
       {Del(L"S", L"k")}, false, plat::err::kAccessDenied, nullptr},
      {"the file's folder is missing", [](MachineBuilder&) {}, {Set(L"S", L"k", L"v")}, false, plat::err::kPathNotFound, nullptr},
      {"a file held open by a program", [](MachineBuilder& b) { b.File(L"D:\\POS\\Config.ini", "[S]\r\nk=1\r\n").Held(L"D:\\POS\\Config.ini", L"pos.exe"); },
       {Set(L"S", L"k", L"v")}, false, plat::err::kSharingViolation, "[S]\r\nk=1\r\n"},
      {"a change that is not a line of its own", [](MachineBuilder& b) { b.File(L"D:\\POS\\Config.ini", "[S]\r\nk=1\r\n"); },
       {Set(L"S", L"k", L"v"), Set(L"S", L"x", L"1\r\n[T]")}, false, plat::err::kInvalidParameter, "[S]\r\nk=1\r\n"},
  };
  for (const auto& c : cases) {
    MachineBuilder b;
    b.Drive(L'D', "fixed");
    // The row's label decides this: one row needs D:\POS to be missing. Rewording that label here
    // or in the table alone would give the row its folder and turn the expected failure into a
    // success.
    if (std::string(c.what) != "the file's folder is missing") b.Folder(L"D:\\POS");
    // Runs after the common drive and folder are made, because most rows put Config.ini inside
    // that folder.
    c.make(b);
    auto pc = b.Open();
    const std::wstring file = L"D:\\POS\\Config.ini";
    EXPECT_EQ(pc->ChangeProfile(file, c.changes), c.ok) << c.what;
    // The error is looked at only after a failure; the 0 in the successful rows is never compared.
    if (!c.ok) EXPECT_EQ(pc->LastError(), c.error) << c.what;
    std::string bytes;
    // The file is read from the host's disk, past the simulated PC's own calls, so a file held
    // open there can still be checked. A folder in its place does not count as a file.
    bool exists = sim::ReadHostFile(pc->HostPath(file), bytes);
    EXPECT_EQ(exists, c.after != nullptr) << c.what;
    if (c.after) EXPECT_EQ(bytes, c.after) << c.what;
  }
}
