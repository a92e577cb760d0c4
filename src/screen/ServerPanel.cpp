#include "screen/ServerPanel.h"

#include <algorithm>
#include <string>

#include "screen/Kit.h"
#include "screen/Targets.h"
#include "services/Text.h"
#include "state/AppState.h"

namespace launcher {

namespace {

// Tops are below the panel top T.
constexpr float CardLeft = 640;
constexpr float CardRight = 972;
constexpr float CardHeight = 168;
constexpr float LabelLeft = 658;
constexpr float LabelTop = 14;
constexpr Rect RefreshBox{932, 8, 962, 36};
constexpr char32_t RefreshGlyph = 0xE72C;
constexpr Rect NameBox{658, 36, 948, 64};
constexpr FontSpec NameFont{SerifFamily, 19, 700};
// A long name shrinks down to this size to fit its line before it is cut.
constexpr float LeastNameSize = 13;
constexpr PointF DotCenter{664, 79};
constexpr float DotRadius = 4.5f;
constexpr float HaloRadius = 8;
constexpr Color HaloColor = Rgb(0x60D67A, 0.25f);
constexpr Rect StateTextBox{676, 68, 956, 90};
constexpr float PlayersRow = 98;
constexpr float ServersRow = 118;
constexpr float PingRow = 138;
constexpr char32_t PlayersGlyph = 0xE716;
constexpr char32_t ServersGlyph = 0xE9D9;
constexpr char32_t PingGlyph = 0xE701;

// A stat row, from the card's left edge.
constexpr float RowHeight = 20;
constexpr float RowGlyphLeft = 16;
constexpr float RowGlyphRight = 34;
constexpr float RowLabelLeft = 38;
constexpr float RowLabelWidth = 140;
constexpr float RowValueLeft = 150;
constexpr float RowValueInset = 168;  // the value is the card's width less this wide

constexpr char16_t Absent[] = u"—";

// A box of the table above moved down to the panel top T.
Rect Below(const Rect& box, float T) {
    return Rect{box.left, T + box.top, box.right, T + box.bottom};
}

void DrawRefreshButton(Kit& kit, float T) {
    const Rect box = Below(RefreshBox, T);
    // Nothing to ask while a query runs or before there is an address.
    const bool idle = !kit.app.statusRunning && !kit.app.ServerAddress().empty();
    AddHitTarget(kit, box, TargetRefreshStatus, idle,
                 Named(AccessibleRole::PushButton, Tr(u"Refresh the server status", u"Làm mới trạng thái máy chủ")));
    if (idle && kit.app.hoverTarget == TargetRefreshStatus) FillRoundedRect(kit, box, 4, Rgb(0xFFFFFF, 0.1f));
    DrawIconGlyph(kit, RefreshGlyph, 12, box, idle ? Gold : InkMuted);
}

// The status dot and the line beside it, in the colour of the state. The muted checking colour
// suits the dot; its text stays readable in Ink.
void DrawState(Kit& kit, float T) {
    WideString text = Tr(u"Checking…", u"Đang kiểm tra…");
    Color color = InkMuted;
    Color textColor = Ink;
    if (kit.app.status.state == ServerState::Up) {
        text = Tr(u"Online", u"Đang hoạt động");
        color = textColor = Online;
    } else if (kit.app.status.state == ServerState::Down) {
        text = Tr(u"Offline / cannot connect", u"Bảo trì / không kết nối được");
        color = textColor = Alert;
    }
    if (kit.app.ServerAddress().empty()) text = Tr(u"No server address yet", u"Chưa có địa chỉ máy chủ");

    const PointF center{DotCenter.x, T + DotCenter.y};
    if (kit.app.status.state == ServerState::Up) FillCircle(kit, center, HaloRadius, HaloRadius, HaloColor);
    FillCircle(kit, center, DotRadius, DotRadius, color);
    DrawTextBox(kit, text, FontBodySemibold, Below(StateTextBox, T), textColor, TextAlign::Leading,
                ParaAlign::Center, false);
}

// The three figures, shown only while the server is online; "—" stands for what is not known.
void DrawStats(Kit& kit, const Rect& card, float T) {
    const bool online = kit.app.status.state == ServerState::Up;
    const WideString players =
        online && kit.app.status.players >= 0 ? Decimal(kit.app.status.players) : Absent;
    const WideString servers = online && kit.app.status.serverCount > 0
                                   ? Decimal(kit.app.status.serverCount) + u" · " +
                                         Decimal(std::max(kit.app.status.maxLoad, 0)) + u"%"
                                   : Absent;
    const WideString ping =
        online && kit.app.status.pingMs >= 0 ? Decimal(kit.app.status.pingMs) + u" ms" : Absent;
    DrawStatRow(kit, card, T + PlayersRow, PlayersGlyph, Tr(u"Players", u"Người chơi"), players);
    DrawStatRow(kit, card, T + ServersRow, ServersGlyph, Tr(u"Game servers · load", u"Kênh · độ tải"),
                servers);
    DrawStatRow(kit, card, T + PingRow, PingGlyph, Tr(u"Ping", u"Độ trễ"), ping);
}

// The name font at the largest size from 19 down to 13 Dips at which the name fits its line.
FontSpec NameFontFor(Kit& kit, WideView name) {
    FontSpec font = NameFont;
    while (font.size > LeastNameSize && MeasureTextWidth(kit, name, font) > NameBox.Width()) font.size -= 1;
    return font;
}

}  // namespace

void DrawServerPanel(Kit& kit, float T) {
    const Rect card{CardLeft, T, CardRight, T + CardHeight};
    DrawCard(kit, card);
    DrawSectionLabel(kit, Tr(u"SERVER", u"MÁY CHỦ"), LabelLeft, T + LabelTop, 200);
    DrawRefreshButton(kit, T);
    const WideString name = ServerDisplayName(kit.app);
    DrawTextBox(kit, name, NameFontFor(kit, name), Below(NameBox, T), Ink, TextAlign::Leading,
                ParaAlign::Center, false);
    DrawState(kit, T);
    DrawStats(kit, card, T);
}

WideString ServerDisplayName(const AppState& app) {
    return app.news.name.empty() ? WideString(u"ZE Velor") : app.news.name;
}

void DrawStatRow(Kit& kit, const Rect& card, float y, char32_t glyph, WideView label, WideView value) {
    const float left = card.left;
    DrawIconGlyph(kit, glyph, 12, Rect{left + RowGlyphLeft, y, left + RowGlyphRight, y + RowHeight},
                  InkMuted);
    DrawTextBox(kit, label, FontSmall,
                Rect{left + RowLabelLeft, y, left + RowLabelLeft + RowLabelWidth, y + RowHeight}, InkMuted,
                TextAlign::Leading, ParaAlign::Center, false);
    const float valueLeft = left + RowValueLeft;
    DrawTextBox(kit, value, FontBodySemibold,
                Rect{valueLeft, y, valueLeft + card.Width() - RowValueInset, y + RowHeight}, Ink,
                TextAlign::Trailing, ParaAlign::Center, false);
}

}  // namespace launcher
