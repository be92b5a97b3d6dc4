// Decisions of the Win32 window host that need no window: colours, sizes, stacking, timers and
// progress ranges. Kept free of <windows.h> so that they are tested on any machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "ui/form.h"

namespace ui::win32host {

// A model colour (0x00RRGGBB, or kSysColorFlag | COLOR_ index) as a COLORREF (0x00BBGGRR);
// system colours are looked up with sysColor(index), which returns a COLORREF.
uint32_t ToColorRef(Color color, const std::function<uint32_t(int)>& sysColor);

// The progress bar's 32-bit range and position for a 64-bit model: the position is clamped to
// [0, max], and both are scaled down together when max does not fit in 32 bits.
struct ProgressRange {
  int32_t position = 0;
  int32_t max = 0;
};
ProgressRange ScaleProgress(int64_t position, int64_t max);

struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};
struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The outer size of the main window: the size the system frame needs around the client area
// (from AdjustWindowRectEx), held within the fixed limits (a zero limit does not limit).
Size OuterSize(Size adjusted, Size minimum, Size maximum);

// Where a fixed outer size is larger than the system frame needs, the frame is widened so that
// the client area keeps its designed size: the extra width is split between the sides, the
// bottom gets as much as a side, and the rest goes under the caption. A frame that needs more
// than the fixed size gets no extra (the client area is then smaller).
struct Insets {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Insets&) const = default;
};
Insets ExtraFrame(Size standardOuter, Size fixedOuter);

// Top-left corner that centres a window of the given size on the work area, never above or
// left of it.
Point CentredOrigin(Rect workArea, Size window);

// Height to give a pick-only drop-down list window: its closed field plus as many rows as the
// list shows when dropped down (the items, at most dropDownCount, at least one) and the frame.
int DropDownWindowHeight(int fieldHeight, int itemHeight, int dropDownCount, int itemCount);

// Stacking of the windowed children of one parent, given their places in model order. Children
// keep model order (the first on top, which is also the tab order), except that a child that
// overlaps an earlier one is drawn above it, as a later control lies on top of an earlier one
// in the model. Returns, in order, the indexes to bring to the top.
std::vector<size_t> ChildrenToRaise(const std::vector<Bounds>& places);

// Two places share at least one pixel.
bool Overlaps(const Bounds& a, const Bounds& b);

// What to do with the system timers so that they match the model's timers.
struct TimerWant {
  int id = 0;
  bool enabled = false;
  uint32_t interval = 0;
};
struct TimerAction {
  enum class Kind { Set, Kill } kind = Kind::Set;
  int id = 0;
  uint32_t interval = 0;
  bool operator==(const TimerAction&) const = default;
};
// running: id -> interval of the timers that are set now. A timer runs when it is enabled with
// an interval above zero; a changed interval sets it anew.
std::vector<TimerAction> ReconcileTimers(const std::map<int, uint32_t>& running, const std::vector<TimerWant>& wanted);

// Colour of the drawn banner at column x of a banner of the given width: a left-to-right blend
// from the title's background to the version stamp's background.
Color BannerColour(int x, int width);
constexpr Color kBannerLeft = Rgb(0x3C, 0x98, 0xF1);
constexpr Color kBannerRight = Rgb(0x0A, 0x74, 0xDE);

}  // namespace ui::win32host
