/*
 * Turns model values into the numbers a Win32 window needs, keeping nothing between calls. Odd
 * input, such as an unknown maximum or an empty list, is bent to a usable result rather than
 * reported. ChildrenToRaise and ReconcileTimers return lists of work that the caller has to carry
 * out.
 */
#include "ui/win32/host_rules.h"

#include <algorithm>
#include <limits>

namespace ui::win32host {

uint32_t ToColorRef(Color color, const std::function<uint32_t(int)>& sysColor) {
  if (color & kSysColorFlag) return sysColor(static_cast<int>(color & 0xFFu));
  uint32_t r = (color >> 16) & 0xFFu, g = (color >> 8) & 0xFFu, b = color & 0xFFu;
  return r | (g << 8) | (b << 16);
}

ProgressRange ScaleProgress(int64_t position, int64_t max) {
  // Also keeps a negative max away from std::clamp, which needs its bounds in order.
  if (max <= 0) return {};
  position = std::clamp<int64_t>(position, 0, max);
  // Halving both keeps their ratio: 2,500,000,000 of 5,000,000,000 becomes 625,000,000 of
  // 1,250,000,000 after two rounds.
  while (max > std::numeric_limits<int32_t>::max()) {
    max >>= 1;
    position >>= 1;
  }
  return {static_cast<int32_t>(position), static_cast<int32_t>(max)};
}

Size OuterSize(Size adjusted, Size minimum, Size maximum) {
  auto hold = [](int v, int lo, int hi) {
    if (hi > 0) v = std::min(v, hi);
    // Applied last, so the minimum wins if the limits contradict each other.
    if (lo > 0) v = std::max(v, lo);
    return v;
  };
  return {hold(adjusted.width, minimum.width, maximum.width), hold(adjusted.height, minimum.height, maximum.height)};
}

Insets ExtraFrame(Size standardOuter, Size fixedOuter) {
  int wide = std::max(0, fixedOuter.width - standardOuter.width);
  int tall = std::max(0, fixedOuter.height - standardOuter.height);
  Insets extra;
  // An extra of 11 by 7 gives left 5, right 6, bottom 5 and top 2.
  extra.left = wide / 2;
  extra.right = wide - extra.left;
  extra.bottom = std::min(tall, extra.left);
  extra.top = tall - extra.bottom;
  return extra;
}

Point CentredOrigin(Rect workArea, Size window) {
  int x = workArea.left + (workArea.right - workArea.left - window.width) / 2;
  int y = workArea.top + (workArea.bottom - workArea.top - window.height) / 2;
  return {std::max(x, workArea.left), std::max(y, workArea.top)};
}

int DropDownWindowHeight(int fieldHeight, int itemHeight, int dropDownCount, int itemCount) {
  int rows = std::max(1, std::min(itemCount, dropDownCount));
  return fieldHeight + rows * itemHeight + 2;
}

bool Overlaps(const Bounds& a, const Bounds& b) {
  return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height && b.top < a.top + a.height;
}

std::vector<size_t> ChildrenToRaise(const std::vector<Bounds>& places) {
  std::vector<size_t> raise;
  for (size_t i = 1; i < places.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (Overlaps(places[i], places[j])) {
        raise.push_back(i);
        // One overlap is enough; stopping here lists an index once.
        break;
      }
  return raise;
}

std::vector<TimerAction> ReconcileTimers(const std::map<int, uint32_t>& running, const std::vector<TimerWant>& wanted) {
  std::vector<TimerAction> actions;
  // Only wanted ids are looked at, so a running timer must still be listed here to be killed.
  for (const TimerWant& w : wanted) {
    auto it = running.find(w.id);
    bool shouldRun = w.enabled && w.interval > 0;
    if (shouldRun && (it == running.end() || it->second != w.interval))
      actions.push_back({TimerAction::Kind::Set, w.id, w.interval});
    else if (!shouldRun && it != running.end())
      actions.push_back({TimerAction::Kind::Kill, w.id, 0});
  }
  return actions;
}

Color BannerColour(int x, int width) {
  // Solid under the title texts, a blend in the middle, solid again under the version stamp.
  const int blendFrom = width * 55 / 100, blendTo = width * 85 / 100;
  // For width 614 the blend lies between 337 and 521. Past both returns the divisor in mix cannot
  // be zero.
  if (x <= blendFrom) return kBannerLeft;
  if (x >= blendTo) return kBannerRight;
  auto mix = [&](int shift) {
    // Signed, because a channel may fall: at x 429 red is 60 - 50 * 92 / 184 = 35.
    int a = (kBannerLeft >> shift) & 0xFF, b = (kBannerRight >> shift) & 0xFF;
    return static_cast<Color>(a + (b - a) * (x - blendFrom) / (blendTo - blendFrom)) << shift;
  };
  return mix(16) | mix(8) | mix(0);
}

}  // namespace ui::win32host
