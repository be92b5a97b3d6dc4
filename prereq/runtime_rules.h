// Which Windows runtime package a machine needs: decisions that need no I/O.
#pragma once

#include <string>
#include <vector>

namespace setup {

// An engine that needs .NET 3.5, Windows Installer 4.5 and PowerShell is to be installed: the
// engine box is enabled and checked and SQL Server 2012 (0) or 2008 R2 (1) is picked.
bool NewEngineToInstall(bool engineChosen, int engineIndex);
// The 2005 engine (item 2) is to be installed.
bool Engine2005ToInstall(bool engineChosen, int engineIndex);

// .NET Framework 3.5 SP1, and the Windows Imaging Component that embedded Windows needs first.
inline constexpr wchar_t DotNet35Package[] = L"dotnetfx35.exe";
inline constexpr wchar_t ImagingComponentPackage[] = L"wic_x86_enu.exe";
// The hotfixes that follow .NET Framework 3.5 SP1, in order.
std::vector<std::wstring> DotNet35FollowUps(int major, int minor, bool is64bit);
std::wstring DotNet20Package(bool is64bit);
// The hotfix that follows .NET Framework 2.0 SP2; "" on Windows after Vista.
std::wstring DotNet20FollowUp(int major, int minor, bool is64bit);
// Windows Installer 4.5 for Windows XP, 2003 and Vista; "" where Windows has it already.
std::wstring WindowsInstallerPackage(int major, int minor, bool is64bit);
// Windows PowerShell 1.0 for Windows XP, 2003 and Vista; "" where there is none to install.
// On XP a 64-bit Windows takes the x64 package before the embedded edition takes its own.
std::wstring PowerShellPackage(int major, int minor, bool is64bit, bool embedded);

}  // namespace setup
