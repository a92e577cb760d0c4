#include "platform/DesktopScale.h"

#include <gtest/gtest.h>

namespace launcher {
namespace {

TEST(DesktopScaleTest, TheFirstSensibleSourceWins) {
    const struct {
        const char* name;
        ScaleSources sources;
        uint32_t dpi;
    } cases[] = {
        {"nothing", {}, 96},
        {"the display", {.displayDpi = 120}, 120},
        {"a display beyond reason", {.displayDpi = 4000}, 96},
        {"Xft.dpi over the display", {.xResources = "Xcursor.size:\t24\nXft.dpi:\t144\n", .displayDpi = 96}, 144},
        {"Xft.dpi with spaces", {.xResources = "Xft.dpi: 120 \n"}, 120},
        {"an Xft.dpi that is not a number", {.xResources = "Xft.dpi:\tlarge\n", .displayDpi = 110}, 110},
        {"GDK_SCALE", {.gdkScale = "2", .displayDpi = 96}, 192},
        {"QT_SCALE_FACTOR", {.qtScale = "1.25"}, 120},
        {"GDK_SCALE before QT_SCALE_FACTOR", {.gdkScale = "2", .qtScale = "1.5"}, 192},
        {"a scale of nothing", {.gdkScale = "0", .qtScale = "x", .displayDpi = 100}, 100},
        {"Xft.dpi before the variables", {.xResources = "Xft.dpi:\t120", .gdkScale = "2"}, 120},
        {"ZE_DPI before everything", {.zeDpi = "168", .xResources = "Xft.dpi:\t120", .gdkScale = "2"}, 168},
        {"a ZE_DPI out of range", {.zeDpi = "5000", .xResources = "Xft.dpi:\t120"}, 120},
        {"a ZE_DPI that is not a number", {.zeDpi = "144dpi", .displayDpi = 96}, 96},
    };
    for (const auto& c : cases) EXPECT_EQ(DesktopDpiFrom(c.sources), c.dpi) << c.name;
}

TEST(DesktopScaleTest, ReadsOnlyTheXftDpiLine) {
    EXPECT_EQ(XftDpi(""), 0u);
    EXPECT_EQ(XftDpi("Xft.dpix:\t144\n"), 0u);
    EXPECT_EQ(XftDpi("*Xft.dpi:\t144\n"), 0u);
    EXPECT_EQ(XftDpi("Xft.antialias:\t1\r\nXft.dpi:\t96.4\r\n"), 96u);
}

}  // namespace
}  // namespace launcher
