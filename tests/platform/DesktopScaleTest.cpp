/*
 * Checks how the desktop's DPI is chosen and how the window is fitted into the work area. The
 * tables pass plain values to the deciding functions, so those cases need no display. One test
 * goes through CurrentScaleSources and the real environment instead, with DISPLAY naming a small
 * server of its own that counts connections. Where no source gives a usable value the answer is 96
 * DPI.
 */
#include "platform/DesktopScale.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/CairoCanvas.h"
#include "support/ScopedVariable.h"

namespace launcher {
namespace {

TEST(DesktopScaleTest, TheFirstSensibleSourceWins) {
    // The order is ZE_DPI, Xft.dpi, GDK_SCALE, QT_SCALE_FACTOR, then the display, and a source
    // that is missing, unreadable or out of range passes the choice on. The two scales multiply
    // 96, so 1.25 gives 120 and 2 gives 192. The whole text must be a number: 144dpi counts as
    // none.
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
    // The name has to match exactly, so a longer name or a leading asterisk is passed over, and 0
    // means that nothing was found.
    EXPECT_EQ(XftDpi("Xft.dpix:\t144\n"), 0u);
    EXPECT_EQ(XftDpi("*Xft.dpi:\t144\n"), 0u);
    // The line is found after another one and with carriage returns at the ends, and 96.4 comes
    // out as the whole number 96.
    EXPECT_EQ(XftDpi("Xft.antialias:\t1\r\nXft.dpi:\t96.4\r\n"), 96u);
}

// An X server that counts the clients that try to connect and turns each away.
class CountingXServer {
public:
    explicit CountingXServer(int number) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
        name.copy(address.sun_path + 1, sizeof address.sun_path - 2);  // an abstract name, as Xlib tries first
        // An abstract name begins with a zero byte, already there in the zeroed address. The
        // length counts the path's offset, that byte and the name, and no more, because further
        // zero bytes would become part of the name.
        bound_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&address),
                        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == 0 &&
                 ::listen(listener_, 4) == 0;
        turner_ = std::thread([this] {
            while (!stop_) {
                pollfd waiting{listener_, POLLIN, 0};
                // Waits at most 20 ms at a time, so the loop notices stop_ soon after the
                // destructor sets it.
                if (::poll(&waiting, 1, 20) != 1) continue;
                const int client = ::accept(listener_, nullptr, nullptr);
                if (client < 0) continue;
                // Counted before the connection is closed, so once the client finds itself turned
                // away the count already includes it.
                ++clients_;
                ::close(client);
            }
        });
    }
    ~CountingXServer() {
        stop_ = true;
        // The thread uses listener_ until it ends, so it is joined before the socket is closed.
        turner_.join();
        ::close(listener_);
    }
    bool Bound() const { return bound_; }
    int Clients() const { return clients_; }

private:
    int listener_ = -1;
    bool bound_ = false;
    // These two are shared between the threads while both run, so they are atomic. bound_ is
    // settled before the thread starts and can be a plain bool.
    std::atomic<bool> stop_{false};
    std::atomic<int> clients_{0};
    std::thread turner_;
};

// Asking the X server costs a connection of its own, whose close resets a server without other
// clients while the window's display starts: a ZE_DPI that decides alone asks nothing.
TEST(DesktopScaleTest, AFixedDpiAsksNoXServer) {
    // The display number, 6000 to 6999, comes from the process id, so test processes running side
    // by side are unlikely to want the same name.
    const int number = 6000 + static_cast<int>(::getpid() % 1000);
    CountingXServer server(number);
    ASSERT_TRUE(server.Bound());
    test::ScopedVariable display("DISPLAY", (":" + std::to_string(number)).c_str());
    test::ScopedVariable fixed("ZE_DPI", "120");
    EXPECT_EQ(DesktopDpiFrom(CurrentScaleSources(0)), 120u);
    EXPECT_EQ(server.Clients(), 0);
    // A text that is no number decides nothing, so the server is now asked, once. It turns the
    // client away, and 96 remains.
    fixed.Set("none");
    EXPECT_EQ(DesktopDpiFrom(CurrentScaleSources(0)), 96u);
    EXPECT_EQ(server.Clients(), 1);
}

// The window's 1000 × 620 Dips at the desktop's DPI when they fit the work area, else at the
// largest DPI that fits; a window wider than the area starts at its left edge.
TEST(DesktopScaleTest, TheWindowFitsTheWorkArea) {
    // For 144 DPI in 1280 by 800 the width allows 1280 × 96 / 1000 = 122.88 and the height 123.87,
    // so the result is 122. With a height of 770 the height decides: 119.2 gives 119. An area of 0
    // by 0 leaves the DPI as it was, and 100 by 100 stops at 48.
    const struct {
        uint32_t dpi;
        int width, height;
        uint32_t fitted;
    } cases[] = {
        {96, 1920, 1080, 96},  {144, 1920, 1080, 144}, {144, 1280, 800, 122}, {144, 1280, 770, 119},
        {192, 1366, 728, 112}, {96, 1024, 600, 92},    {96, 0, 0, 96},        {144, 100, 100, 48},
        {96, 1000, 620, 96},
    };
    for (const auto& c : cases) {
        const uint32_t dpi = DpiFittingArea(c.dpi, c.width, c.height);
        EXPECT_EQ(dpi, c.fitted) << c.dpi << " in " << c.width << "x" << c.height;
        // At the lower limit of 48 the window may still be larger than the area, so the fit is
        // checked only above it.
        if (c.width > 0 && dpi > 48) {
            EXPECT_LE(DipsToPixels(1000, dpi), c.width);
            EXPECT_LE(DipsToPixels(620, dpi), c.height);
        }
    }
    // A window of 1000 at 500 would end at 1500, so in a length of 1280 it moves back to 280. At
    // -10, before an area that starts at 32, it moves forward to 32.
    const struct {
        int position, size, start, length, placed;
    } places[] = {
        {-110, 1500, 0, 1280, 0}, {100, 1000, 0, 1280, 100}, {500, 1000, 0, 1280, 280},
        {-10, 1000, 32, 1248, 32}, {0, 1300, 0, 1280, 0},
    };
    for (const auto& p : places) {
        EXPECT_EQ(PlaceInside(p.position, p.size, p.start, p.length), p.placed) << p.position << " " << p.size;
    }
}

}  // namespace
}  // namespace launcher
