// Decisions of the Win32 window host, checked without a window.
#include "ui/win32/host_rules.h"

#include <gtest/gtest.h>

namespace ui::win32host {
namespace {

TEST(Win32HostRules, ColoursBecomeColorRefsAndSystemColoursAreLookedUp) {
  auto sys = [](int index) -> uint32_t { return 0x01000000u + static_cast<uint32_t>(index); };
  struct Case {
    Color model;
    uint32_t colorRef;
  } cases[] = {
      {Rgb(0x7E, 0x7E, 0x7E), 0x007E7E7Eu},
      {Rgb(0x3C, 0x98, 0xF1), 0x00F1983Cu},  // red and blue change places
      {Rgb(0xFF, 0xFF, 0x80), 0x0080FFFFu},
      {Rgb(0, 0, 0), 0u},
      {kColorInfoBk, 0x01000000u + 24},
      {kColorBtnFace, 0x01000000u + 15},
  };
  for (const Case& c : cases) EXPECT_EQ(ToColorRef(c.model, sys), c.colorRef) << std::hex << c.model;
}

TEST(Win32HostRules, ProgressIsClampedAndScaledIntoThirtyTwoBits) {
  struct Case {
    int64_t position, max;
    int32_t wantPosition, wantMax;
  } cases[] = {
      {0, 100, 0, 100},
      {50, 100, 50, 100},
      {150, 100, 100, 100},          // past the end
      {-5, 100, 0, 100},             // before the start
      {7, 0, 0, 0},                  // nothing to show
      {3, -1, 0, 0},                 // unknown size
      {0x7FFFFFFFLL, 0x7FFFFFFFLL, 0x7FFFFFFF, 0x7FFFFFFF},  // fits exactly
      {0x80000000LL, 0x100000000LL, 0x20000000, 0x40000000},  // 4 GiB: halved twice
  };
  for (const Case& c : cases) {
    ProgressRange r = ScaleProgress(c.position, c.max);
    EXPECT_EQ(r.position, c.wantPosition) << c.position << "/" << c.max;
    EXPECT_EQ(r.max, c.wantMax) << c.position << "/" << c.max;
  }
  // A download of 5 GB half done stays half done.
  ProgressRange big = ScaleProgress(2500000000LL, 5000000000LL);
  EXPECT_GT(big.max, 0);
  EXPECT_LE(big.max, 0x7FFFFFFF);
  EXPECT_NEAR(static_cast<double>(big.position) / big.max, 0.5, 1e-6);
  ProgressRange full = ScaleProgress(5000000000LL, 5000000000LL);
  EXPECT_EQ(full.position, full.max);
}

TEST(Win32HostRules, OuterSizeIsHeldWithinTheFixedLimits) {
  const Size fixed{630, 450};
  struct Case {
    Size adjusted, want;
  } cases[] = {
      {{630, 450}, {630, 450}},  // a frame that fits the fixed size exactly
      {{620, 437}, {630, 450}},  // a thinner frame: the window still has its fixed size
      {{640, 460}, {630, 450}},  // a thicker one
  };
  for (const Case& c : cases) EXPECT_EQ(OuterSize(c.adjusted, fixed, fixed), c.want);
  EXPECT_EQ(OuterSize({620, 437}, {}, {}), (Size{620, 437}));  // no limits
}

TEST(Win32HostRules, ExtraFrameKeepsTheDesignedClientArea) {
  const Size fixed{630, 450};
  struct Case {
    const char* frame;
    Size standard;
    Insets want;
  } cases[] = {
      {"thick frame, as designed", {630, 450}, {0, 0, 0, 0}},
      {"classic 3-pixel frame", {620, 437}, {5, 8, 5, 5}},
      {"odd extra width", {619, 443}, {5, 2, 6, 5}},
      {"only taller", {630, 440}, {0, 10, 0, 0}},
      {"frame larger than the fixed size", {640, 460}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Insets got = ExtraFrame(c.standard, fixed);
    EXPECT_EQ(got, c.want) << c.frame;
    // Whatever the frame, the extra and the standard frame add up to the fixed size.
    if (c.standard.width <= fixed.width) {
      EXPECT_EQ(c.standard.width + got.left + got.right, fixed.width) << c.frame;
    }
    if (c.standard.height <= fixed.height) {
      EXPECT_EQ(c.standard.height + got.top + got.bottom, fixed.height) << c.frame;
    }
  }
}

TEST(Win32HostRules, WindowIsCentredOnTheWorkArea) {
  EXPECT_EQ(CentredOrigin({0, 0, 1024, 768}, {630, 450}), (Point{197, 159}));
  EXPECT_EQ(CentredOrigin({0, 0, 1024, 740}, {630, 450}), (Point{197, 145}));      // task bar below
  EXPECT_EQ(CentredOrigin({100, 30, 1124, 798}, {630, 450}), (Point{297, 189}));   // offset work area
  EXPECT_EQ(CentredOrigin({0, 0, 600, 400}, {630, 450}), (Point{0, 0}));           // larger than the screen
}

TEST(Win32HostRules, DropDownListShowsItsItemsUpToTheRowCount) {
  struct Case {
    int field, item, rows, items, want;
  } cases[] = {
      {21, 15, 13, 13, 21 + 13 * 15 + 2},  // all operators
      {21, 15, 12, 4, 21 + 4 * 15 + 2},    // fewer items than rows
      {21, 15, 11, 20, 21 + 11 * 15 + 2},  // more items than rows
      {21, 15, 8, 0, 21 + 15 + 2},         // an empty list still drops one row
  };
  for (const Case& c : cases) EXPECT_EQ(DropDownWindowHeight(c.field, c.item, c.rows, c.items), c.want) << c.rows << "," << c.items;
}

TEST(Win32HostRules, OnlyOverlappingLaterChildrenAreRaised) {
  const Bounds mainPanel{0, 110, 614, 249}, setupButton{406, 370, 90, 28}, closeButton{506, 370, 90, 28};
  const Bounds progressPanel{102, 158, 420, 115};
  EXPECT_EQ(ChildrenToRaise({mainPanel, setupButton, closeButton, progressPanel}), (std::vector<size_t>{3}));
  EXPECT_EQ(ChildrenToRaise({mainPanel, setupButton, closeButton}), (std::vector<size_t>{}));
  // Touching edges do not overlap; one shared pixel does.
  EXPECT_FALSE(Overlaps({0, 0, 10, 10}, {10, 0, 10, 10}));
  EXPECT_FALSE(Overlaps({0, 0, 10, 10}, {0, 10, 10, 10}));
  EXPECT_TRUE(Overlaps({0, 0, 10, 10}, {9, 9, 10, 10}));
  EXPECT_FALSE(Overlaps({0, 0, 0, 0}, {0, 0, 10, 10}));  // an empty place covers nothing
  // A chain: each later child that overlaps any earlier one is raised, in model order.
  EXPECT_EQ(ChildrenToRaise({{0, 0, 10, 10}, {5, 5, 10, 10}, {100, 100, 5, 5}, {0, 0, 2, 2}}), (std::vector<size_t>{1, 3}));
}

TEST(Win32HostRules, TimersFollowTheModel) {
  using K = TimerAction::Kind;
  struct Case {
    std::map<int, uint32_t> running;
    std::vector<TimerWant> wanted;
    std::vector<TimerAction> want;
  } cases[] = {
      {{}, {{1, true, 500}}, {{K::Set, 1, 500}}},                           // switched on
      {{{1, 500}}, {{1, true, 500}}, {}},                                   // unchanged
      {{{1, 500}}, {{1, false, 500}}, {{K::Kill, 1, 0}}},                   // switched off
      {{{1, 500}}, {{1, true, 250}}, {{K::Set, 1, 250}}},                   // new interval
      {{}, {{1, true, 0}}, {}},                                             // an interval of 0 never fires
      {{{1, 500}}, {{1, true, 0}}, {{K::Kill, 1, 0}}},
      {{}, {{1, false, 500}}, {}},                                          // off and not running
      {{{2, 100}}, {{1, true, 500}, {2, false, 100}}, {{K::Set, 1, 500}, {K::Kill, 2, 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReconcileTimers(c.running, c.wanted), c.want);
}

TEST(Win32HostRules, BannerIsTheTitleBlueLeftAndTheStampBlueRight) {
  const int width = 614;
  EXPECT_EQ(BannerColour(0, width), kBannerLeft);
  EXPECT_EQ(BannerColour(21, width), kBannerLeft);   // under the title texts
  EXPECT_EQ(BannerColour(330, width), kBannerLeft);
  EXPECT_EQ(BannerColour(525, width), kBannerRight);  // under the version stamp
  EXPECT_EQ(BannerColour(width - 1, width), kBannerRight);
  // The blend moves every channel monotonically from one end to the other.
  Color previous = BannerColour(0, width);
  for (int x = 1; x < width; ++x) {
    Color c = BannerColour(x, width);
    for (int shift : {16, 8, 0}) EXPECT_LE((c >> shift) & 0xFF, (previous >> shift) & 0xFF) << "x=" << x;
    previous = c;
  }
}

}  // namespace
}  // namespace ui::win32host
