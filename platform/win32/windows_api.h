// <windows.h> and the shell, version and trust headers, without the A/W macros whose names
// collide with plat::Platform's methods (MessageBox, CopyFile, GetDriveType, ...).
// Include this instead of <windows.h> in any file that also uses platform.h, and call the
// W functions by their full names.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#undef AddFontResource
#undef CopyFile
#undef DeleteFile
#undef FindWindow
#undef GetDriveType
#undef GetProfileString
#undef MessageBox
#undef RegDeleteTree
#undef RegDeleteValue
#undef RegOpenKey
#undef SendMessage
#undef ShellExecute
#undef WriteProfileString
