// Decisions of the prerequisite and engine detection that need no I/O.
#pragma once

#include <optional>
#include <string>

namespace setup {

// SQL Server 2008 and 2008 R2 share the probe's file; a stamp that sorts before
// "2009.100.1600.1" (code unit by code unit) is 2008 (10.0), any other 2008 R2 (10.5).
double Sql2008VersionFromStamp(const std::wstring& stamp);

// The port a "TcpPort" value from the registry names: decimal digits only, 1 to 65535, given
// back without leading zeros; empty for anything else (a sign, hex, blanks, a list of ports,
// text after the number), which counts as no port configured.
std::optional<std::wstring> TcpPortValue(const std::wstring& value);

// "major.minor" as a number with "." as the decimal point; 0 when it is not one.
double VersionNumber(const std::wstring& majorMinor);

}  // namespace setup
