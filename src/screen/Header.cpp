#include "screen/Header.h"

#include <algorithm>
#include <string>

#include "screen/Kit.h"
#include "screen/Targets.h"
#include "services/ServiceSite.h"
#include "services/Text.h"
#include "state/AppState.h"

namespace launcher {

namespace {

// Brand: the logo word, then the service word and the tagline from x = B.
constexpr WideView LogoWord = u"ZE";
constexpr WideView ServiceWord = u"VELOR";
constexpr WideView Tagline = u"ONLINE · VELORIAN";  // not translated
constexpr FontSpec LogoFont{SerifFamily, 34, 700};
constexpr FontSpec ServiceWordFont{SerifFamily, 15, 700};
constexpr FontSpec TaglineFont{SansFamily, 9.5f, 600};
constexpr Rect LogoBox{26, 8, 106, 56};
constexpr PointF LogoGradientStart{0, 12};
constexpr PointF LogoGradientEnd{0, 50};
constexpr Color LogoTop = Rgb(0xFFE296);
constexpr float BrandLeft = 26;
constexpr float BrandGap = 8;

// Links: a row from B + 150 whose boxes may not end right of LinksRight.
constexpr float LinksOffset = 150;
constexpr float LinksRight = 810;
constexpr size_t MaxLinks = 6;
constexpr float LinkTop = 16;
constexpr float LinkBottom = 46;
constexpr float LinkGap = 4;

// Language switch and window buttons.
constexpr Rect LanguageSwitchBox{818, 18, 902, 44};
constexpr Rect MinimiseBox{912, 14, 948, 48};
constexpr Rect CloseBox{952, 14, 988, 48};
constexpr char32_t MinimiseGlyph = 0xE921;
constexpr char32_t CloseGlyph = 0xE8BB;
constexpr float WindowGlyphSize = 11;

// The logo word, the service word and the tagline; gives B, where the words beside the logo start.
float DrawBrand(Kit& kit) {
    DrawTextBox(kit, LogoWord, LogoFont, LogoBox,
                MakeLinearGradient(LogoGradientStart, LogoGradientEnd, LogoTop, GoldDeep), TextAlign::Leading,
                ParaAlign::Center, false);
    const float b = BrandLeft + MeasureTextWidth(kit, LogoWord, LogoFont) + BrandGap;
    DrawTextBox(kit, ServiceWord, ServiceWordFont, Rect{b, 13, b + 120, 33}, Ink, TextAlign::Leading,
                ParaAlign::Center, false, 3);
    DrawTextBox(kit, Tagline, TaglineFont, Rect{b + 1, 33, b + 141, 49}, InkMuted, TextAlign::Leading,
                ParaAlign::Center, false, 1.5f);
    return b;
}

// The menu of the links that do not fit the row: under the "more" target, its right edge on
// that target's, over the panels. Its frame is a target of its own, not enabled, so that a click
// between its items reaches nothing beneath.
constexpr float MenuTop = 48;
constexpr float MenuPadding = 4;
constexpr float MenuItemHeight = 30;
constexpr float MenuMinWidth = 160;
constexpr float MenuMaxWidth = 320;
constexpr Color MenuFill = Rgb(0x14100C, 0.97f);
constexpr char32_t MoreGlyph = 0xE70D;

float LinkWidth(Kit& kit, const NewsLink& link) { return MeasureTextWidth(kit, link.label, FontBodySemibold) + 40; }

// One link of the row, or of the menu, in `box`: its icon, its label cut to the box.
void DrawLinkIn(Kit& kit, const NewsLink& link, int32_t target, const Rect& box) {
    AddHitTarget(kit, box, target, true, Named(AccessibleRole::Link, link.label));
    const bool hovered = kit.app.hoverTarget == target;
    if (hovered) FillRoundedRect(kit, box, 4, Rgb(0xFFFFFF, 0.1f));
    DrawIconGlyph(kit, LinkIcon(link.id), 13, Rect{box.left + 6, box.top, box.left + 28, box.bottom}, Gold);
    DrawTextBox(kit, link.label, FontBodySemibold, Rect{box.left + 28, box.top, box.right - 6, box.bottom},
                hovered ? Gold : Ink, TextAlign::Leading, ParaAlign::Center, false);
}

void DrawLinksMenu(Kit& kit, const std::vector<NewsLink>& links, size_t first, size_t count, float right) {
    float width = MenuMinWidth;
    for (size_t i = first; i < count; ++i) width = std::max(width, LinkWidth(kit, links[i]) + 2 * MenuPadding);
    width = std::min(width, MenuMaxWidth);
    const float height = 2 * MenuPadding + static_cast<float>(count - first) * MenuItemHeight;
    const Rect menu{right - width, MenuTop, right, MenuTop + height};
    AddHitTarget(kit, menu, TargetMoreLinks, false, Accessible{});
    FillRoundedRect(kit, menu, 4, MenuFill);
    StrokeRoundedRect(kit, menu, 4, GoldHairline, 1);
    float y = MenuTop + MenuPadding;
    for (size_t i = first; i < count; ++i) {
        DrawLinkIn(kit, links[i], TargetHeaderLink + static_cast<int32_t>(i),
                   Rect{menu.left + MenuPadding, y, menu.right - MenuPadding, y + MenuItemHeight});
        y += MenuItemHeight;
    }
}

// Links from x, at most six. When they do not all fit left of LinksRight, those that fit are
// followed by a "more" target whose menu holds the rest, so that none is lost, and the keys reach
// them through it; a first link too long even for that is cut, its label ending in an ellipsis.
void DrawLinks(Kit& kit, float x) {
    const std::vector<NewsLink> links = HeaderLinks(kit.app);
    const size_t count = std::min(links.size(), MaxLinks);
    std::vector<float> widths(count);
    float all = 0;
    for (size_t i = 0; i < count; ++i) {
        widths[i] = LinkWidth(kit, links[i]);
        all += widths[i] + (i > 0 ? LinkGap : 0);
    }
    const WideString more = Tr(u"More", u"Thêm");
    const float moreWidth = MeasureTextWidth(kit, more, FontBodySemibold) + 40;
    // The row's end: all of it when every link fits, else room for the "more" target after them.
    const bool folds = count > 1 && x + all > LinksRight;
    const float end = folds ? LinksRight - moreWidth - LinkGap : LinksRight;
    size_t shown = 0;
    for (; shown < count; ++shown) {
        float right = x + widths[shown];
        if (right > end) {
            if (shown > 0) break;
            right = end;
        }
        DrawLinkIn(kit, links[shown], TargetHeaderLink + static_cast<int32_t>(shown), Rect{x, LinkTop, right, LinkBottom});
        x = right + LinkGap;
    }
    if (shown >= count) return;
    const Rect moreBox{x, LinkTop, x + moreWidth, LinkBottom};
    AddHitTarget(kit, moreBox, TargetMoreLinks, true, Named(AccessibleRole::PushButton, more));
    const bool hovered = kit.app.hoverTarget == TargetMoreLinks || kit.app.linksMenuOpen;
    if (hovered) FillRoundedRect(kit, moreBox, 4, Rgb(0xFFFFFF, 0.1f));
    DrawIconGlyph(kit, MoreGlyph, 12, Rect{x + 6, LinkTop, x + 28, LinkBottom}, Gold);
    DrawTextBox(kit, more, FontBodySemibold, Rect{x + 28, LinkTop, moreBox.right - 6, LinkBottom},
                hovered ? Gold : Ink, TextAlign::Leading, ParaAlign::Center, false);
    if (kit.app.linksMenuOpen) DrawLinksMenu(kit, links, shown, count, moreBox.right);
}

void DrawWindowButton(Kit& kit, const Rect& box, int32_t target, char32_t glyph, Color hoverFill,
                      WideView name) {
    AddHitTarget(kit, box, target, true, Named(AccessibleRole::PushButton, name));
    if (kit.app.hoverTarget == target) FillRoundedRect(kit, box, 4, hoverFill);
    DrawIconGlyph(kit, glyph, WindowGlyphSize, box, Ink);
}

}  // namespace

void DrawLanguageSwitch(Kit& kit) {
    // Each language is told by its own name, in that language.
    DrawSegmented(kit, LanguageSwitchBox,
                  {{TargetLanguageVi, u"VI", u"Tiếng Việt"}, {TargetLanguageEn, u"EN", u"English"}},
                  InterfaceLanguage == UiLanguage::English ? TargetLanguageEn : TargetLanguageVi);
}

void DrawHeader(Kit& kit) {
    const float b = DrawBrand(kit);
    DrawLinks(kit, b + LinksOffset);
    DrawLanguageSwitch(kit);
    DrawWindowButton(kit, MinimiseBox, TargetMinimise, MinimiseGlyph, Rgb(0xFFFFFF, 0.12f),
                     Tr(u"Minimise", u"Thu nhỏ"));
    DrawWindowButton(kit, CloseBox, TargetClose, CloseGlyph, Rgb(0xC83228, 0.85f), Tr(u"Close", u"Đóng"));
}

std::vector<NewsLink> HeaderLinks(const AppState& app) {
    if (!app.news.links.empty()) return app.news.links;
    const std::string site(ServiceSiteUrl);
    return {
        NewsLink{"home", Tr(u"Home", u"Trang chủ"), site + "/"},
        NewsLink{"topup", Tr(u"Top up", u"Nạp Lumen"), site + "/topup"},
    };
}

char32_t LinkIcon(std::string_view id) {
    if (id == "topup") return 0xE719;
    if (id == "download") return 0xE896;
    if (id == "discord" || id == "facebook" || id == "community") return 0xE716;
    if (id == "home" || id == "website") return 0xE80F;
    return 0xE71B;
}

bool IsCaptionPoint(const AppState& app, PointF point) {
    return !app.settingsOpen && point.y < CaptionHeight && !HitTest(app.lastFrame, point);
}

}  // namespace launcher
