// The offline layout run: "/layout <folder>" fetches every file of the release into the folder,
// in the server's tree, and ends with Windows Installer's exit codes (0, 1602, 1603, 1639).
#pragma once

#include <optional>
#include <string>

#include "core/settings.h"
#include "core/unattended.h"
#include "platform/platform.h"
#include "ui/form.h"

namespace setup {

struct LayoutOptions {
  std::wstring folder;                // a full path: a drive path or a share
  RunMode mode = RunMode::Window;     // /quiet: no window; /passive and the default: the window
};

// The command line asks for a layout (/layout, in any of the switch forms).
bool IsLayoutCommand(const CommandLine& cmd);
// Reads /layout and what may go with it: /quiet or /passive, /log and the three settings. A
// missing or relative folder, a folder with a device name, another argument, or a switch of an
// install (/components= ...) gives the message that refuses the command line.
std::optional<LayoutOptions> ReadLayoutOptions(const CommandLine& cmd, std::wstring& error);

// The layout run: the window (unless /quiet) with its progress, every file of the release, the
// manifest's files after the manifest itself; a summary in the log and in a box (answered by
// itself with /quiet and /passive). Returns the exit code.
int RunLayout(plat::Platform& platform, ui::WindowHost& host, const Settings& settings, const LayoutOptions& options);

}  // namespace setup
