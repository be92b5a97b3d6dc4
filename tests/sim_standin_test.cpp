// A stand-in on the simulated PC: a Windows image with a program's text attached after its
// sections (and perhaps a signature after that) is run, versioned, verified and registered by
// its text; an image that carries no readable text fails closed.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_program_text.h"
#include "platform/text.h"
#include "support/machine_builder.h"

namespace {

// A small PE file: DOS header with e_lfanew at 0x40, "PE\0\0", a file header with one section
// and no optional header, the section's raw data at 0x100, 0x100 bytes long.
std::string SmallImage() {
  std::string f(0x200, '\0');
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&f[at], &v, 2); };
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
  f[0] = 'M', f[1] = 'Z';
  put32(0x3C, 0x40);
  std::memcpy(&f[0x40], "PE\0\0", 4);
  put16(0x40 + 4, 0x8664);  // machine
  put16(0x40 + 6, 1);       // sections
  put16(0x40 + 20, 0);      // optional header size
  const size_t section = 0x40 + 24;
  std::memcpy(&f[section], ".text\0\0\0", 8);
  put32(section + 16, 0x100);  // size of raw data
  put32(section + 20, 0x100);  // pointer to raw data
  for (size_t i = 0x100; i < 0x200; ++i) f[i] = static_cast<char>(i * 7);  // code, with no mark in it
  return f;
}

const char kText[] = "#sim-program\r\nsigned=yes\r\nversion=2.3.4.5\r\nexit=7\r\nregister-result=0\r\n";

}  // namespace

TEST(SimStandin, TheProgramTextOfAFile) {
  const std::string image = SmallImage();
  const std::string standin = sim::Attached(image, kText);
  // What signing appends: a certificate table after the attachment, padded to 8 bytes.
  const std::string signedStandin = standin + std::string(3, '\0') + "0\x82\x05\x10 certificate table bytes";
  std::string garbledMark = standin;
  garbledMark[garbledMark.size() - 2] ^= 0x20;
  std::string longCount = standin;  // the count says more than lies between the image and the mark
  longCount[longCount.size() - 16 + 5] = 1;
  struct Case {
    const char* what;
    std::string bytes;
    sim::FileProgramText::Kind kind;
    bool text;  // the text found is kText
  };
  const Case cases[] = {
      {"plain text", kText, sim::FileProgramText::Text, true},
      {"plain text with a byte order mark", std::string("\xEF\xBB\xBF") + kText, sim::FileProgramText::Text, true},
      {"stand-in", standin, sim::FileProgramText::Text, true},
      {"signed stand-in", signedStandin, sim::FileProgramText::Text, true},
      {"image without an attachment", image, sim::FileProgramText::ImageWithoutText, false},
      {"attachment that is no program text", sim::Attached(image, "just bytes"), sim::FileProgramText::ImageWithoutText, false},
      {"stand-in cut in its attachment", standin.substr(0, standin.size() - 20), sim::FileProgramText::ImageWithoutText, false},
      {"stand-in cut in its sections", standin.substr(0, 0x180), sim::FileProgramText::ImageWithoutText, false},
      {"garbled mark", garbledMark, sim::FileProgramText::ImageWithoutText, false},
      {"count past the image's end", longCount, sim::FileProgramText::ImageWithoutText, false},
      {"MZ and nothing more", "MZ", sim::FileProgramText::ImageWithoutText, false},
      {"a document", "just text", sim::FileProgramText::NotProgram, false},
  };
  for (const Case& c : cases) {
    sim::FileProgramText f = sim::ReadProgramText(c.bytes);
    EXPECT_EQ(f.kind, c.kind) << c.what;
    EXPECT_EQ(f.text == kText, c.text) << c.what;
    EXPECT_EQ(f.why.empty(), c.kind != sim::FileProgramText::ImageWithoutText) << c.what;
  }
  std::string back, attached;
  sim::SplitImage(signedStandin, back, attached);
  EXPECT_EQ(back, image) << "the image without its attachment, as the stand-in makes its copies";
}

TEST(SimStandin, ThePcRunsVersionsVerifiesAndRegistersAStandInByItsText) {
  const std::string image = SmallImage();
  const std::string standin = sim::Attached(image, kText) + std::string(5, '\0') + "signature";
  auto pc = simtest::MachineBuilder()
                .File(L"C:\\src\\standin.exe", standin)
                .File(L"C:\\src\\control.ocx", standin)
                .File(L"C:\\src\\bare.exe", image)
                .File(L"C:\\src\\bare.ocx", image)
                .Open();
  plat::ProcessHandle h;
  ASSERT_TRUE(pc->ShellExecute(L"C:\\src\\standin.exe", L"", false, h));
  EXPECT_TRUE(pc->WaitProcess(h, 0));
  EXPECT_EQ(pc->ProcessExitCode(h), 7u);
  auto v = pc->GetFileVersion(L"C:\\src\\standin.exe");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->ms, 0x00020003u);
  EXPECT_EQ(v->ls, 0x00040005u);
  EXPECT_TRUE(pc->VerifySignature(L"C:\\src\\standin.exe"));
  EXPECT_EQ(pc->CallRegistrationEntry(L"C:\\src\\control.ocx", false), std::optional<int32_t>(0));

  // An image without a text: no program the PC can run, no version, no signature, no control.
  constexpr uint32_t kBadExeFormat = 193, kNoSignature = 0x800B0100;
  plat::ProcessHandle none;
  EXPECT_FALSE(pc->ShellExecute(L"C:\\src\\bare.exe", L"", false, none));
  EXPECT_EQ(pc->LastError(), kBadExeFormat);
  EXPECT_FALSE(pc->GetFileVersion(L"C:\\src\\bare.exe"));
  EXPECT_FALSE(pc->VerifySignature(L"C:\\src\\bare.exe"));
  EXPECT_EQ(pc->LastError(), kNoSignature);
  EXPECT_FALSE(pc->CallRegistrationEntry(L"C:\\src\\bare.ocx", false));
  EXPECT_EQ(pc->LastError(), kBadExeFormat);
}
