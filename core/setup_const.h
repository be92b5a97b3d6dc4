// The product tables of this edition. Read-only, fixed at build time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace setup {

using Text = std::wstring_view;

inline constexpr std::array<Text, 2> ManualFileNames = {L"manual.chm", L"매뉴얼.chm"};

// Index = SQLEngineComboBox item index.
inline constexpr std::array<Text, 4> SQLEngineNames = {
    L"Microsoft SQL Server 2012 Express Edition",
    L"Microsoft SQL Server 2008 R2 Express Edition",
    L"Microsoft SQL Server 2005 Express Edition SP4",
    L"Microsoft SQL Server 2000 MSDE SP4",
};

// [0..12] operator codes, [13..25] their display names (display name of VAN i at i + 13).
inline constexpr int VanCount = 13;
inline constexpr std::array<Text, 26> VanNames = {
    L"QELM", L"PELIX", L"RUV", L"SAVK", L"TOVI", L"UVO", L"VARLO", L"WESKA", L"YOLAN", L"ZIRA",
    L"Brontel", L"CYZ", L"Delvane",
    L"QELM (퀠름)", L"PELIX (펠릭스)", L"RUV (루브)", L"SAVK (사브크)", L"TOVI (토비)",
    L"UVO (우보)", L"VARLO (바를로)", L"WESKA (웨스카)", L"YOLAN (욜란)", L"ZIRA (지라)",
    L"Brontel (브론텔)", L"CYZ (시즈)", L"Delvane (델베인)",
};

inline constexpr int EditionVanIndex = 4;
// The operator code of this edition: its VAN section of the program manifest, its Config.ini key.
inline constexpr Text EditionVanCode = VanNames[EditionVanIndex];

// Index = VanSecurityModuleComboBox item index.
inline constexpr std::array<Text, 4> SecurityModuleNames = {
    L"보안모듈 설치 안 함",
    L"소프트포럼 보안모듈",
    L"소프트캠프 보안모듈",
    L"소프트캠프 보안모듈(PS/2 MSR용)",
};

inline constexpr uint8_t EditionCode = 5;
inline constexpr bool IsSupermarketEdition(uint8_t code) { return code >= 5 && code <= 7; }

// Executables, then their titles (title of executable i at i + 2).
inline constexpr std::array<Text, 4> BackOfficePrograms = {L"CorvelMart.exe", L"CorvelPOSTR.exe", L"Tavelo 마트 관리", L"Tavelo 마트 TR"};
// Executables, then their titles (title of executable i at i + 3).
inline constexpr std::array<Text, 6> PosPrograms = {L"CorvelMartPOS.exe", L"CorvelPOS.POS.exe", L"CorvelPOS.Demon.exe",
                                                    L"Tavelo 마트 POS", L"Tavelo 마트 POS Main", L"Tavelo 마트 POS Demon"};

struct PostInstallRun {
  Text file;
  Text argument;
};
// Group 0: back-office or POS chosen; 1: back-office; 2: POS; 3: engine box checked.
inline constexpr std::array<PostInstallRun, 4> PostInstallRuns = {{
    {L"Updater.exe", L"martsetup"},
    {L"", L""},
    {L"", L""},
    {L"CorvelPOSTR.exe", L""},
}};

// Window captions, then class names (class of caption i at i + 3).
inline constexpr std::array<Text, 6> ProgramWindows = {L"Tavelo 판매", L"CorvelMart", L"CorvelPOS ASP 자료 전송",
                                                       L"", L"TCorvelMartForm", L"TCorvelPOSTRMainForm"};

inline constexpr Text ProductDatabaseName = L"CorvelMart";
// The engine's TCP port when no port is configured on this PC (SQLPort), and the port the
// database dialog's test always uses.
inline constexpr int DefaultSQLPort = 4171;
inline constexpr Text EditionName = L"Mart";              // formats "%sSetup.exe", update server folders
inline constexpr Text ProductTitle = L"Tavelo 마트";       // the product as messages name it
inline constexpr Text ApplicationTitle = L"CorvelMart Setup";
inline constexpr Text SetupCaptionFormat = L"TOVI Tavelo %s Setup";
inline constexpr Text InternalName = L"CorvelMart";

// The application key (HKEY_LOCAL_MACHINE) of an edition: the installation folder, the guest
// name and the resume record live there. Editions 6 and 7 add "\0001".
inline std::wstring ApplicationKey(unsigned editionCode) {
  std::wstring key = L"SOFTWARE\\CorvelPOS\\" + std::wstring(InternalName);
  return editionCode == 6 || editionCode == 7 ? key + L"\\0001" : key;
}

// The VAN edition marker (HKEY_LOCAL_MACHINE, a 32-bit integer): written by the VAN module step,
// checked at start-up.
inline constexpr Text VanMarkerKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Audio";
inline constexpr Text VanMarkerValue = L"MTV";
// The VAN list file in the system folder: InternalName followed by this.
inline constexpr Text VanListFileSuffix = L"VANList.ini";

}  // namespace setup
