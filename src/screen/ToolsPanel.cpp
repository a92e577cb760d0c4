#include "screen/ToolsPanel.h"

#include <algorithm>

#include "screen/Kit.h"
#include "screen/Targets.h"
#include "services/Text.h"
#include "state/AppState.h"

namespace launcher {

namespace {

// P, the card's top, is T + CardOffset; the buttons share what the card leaves below its label.
constexpr float CardOffset = 180;
constexpr float CardLeft = 640;
constexpr float CardRight = 972;
constexpr float CardBottom = 450;
constexpr float LabelLeft = 658;
constexpr float LabelTop = 14;
constexpr float ButtonLeft = 656;
constexpr float ButtonRight = 956;
constexpr float FirstButtonTop = 40;
constexpr float ButtonGap = 8;
constexpr float MaxButtonHeight = 38;
constexpr float ReservedHeight = 46 + 16;  // label above the buttons and the gaps below them

constexpr char32_t SettingsGlyph = 0xE713;
constexpr char32_t RepairGlyph = 0xE90F;
constexpr char32_t FolderGlyph = 0xE838;

// Button i of the column (0 at the top), h Dips high.
Rect ButtonBox(float P, int i, float h) {
    const float top = P + FirstButtonTop + static_cast<float>(i) * (h + ButtonGap);
    return Rect{ButtonLeft, top, ButtonRight, top + h};
}

}  // namespace

void DrawToolsPanel(Kit& kit, float T) {
    const float P = T + CardOffset;
    DrawCard(kit, Rect{CardLeft, P, CardRight, CardBottom});
    DrawSectionLabel(kit, Tr(u"TOOLS", u"TIỆN ÍCH"), LabelLeft, P + LabelTop, 200);
    const float h = std::min((CardBottom - P - ReservedHeight) / 3, MaxButtonHeight);
    const bool repairAllowed = !kit.app.updateRunning && !kit.app.ServerAddress().empty();
    DrawButton(kit, ButtonBox(P, 0, h), TargetSettings, Tr(u"Game settings", u"Cài đặt game"), SettingsGlyph,
               true, false);
    DrawButton(kit, ButtonBox(P, 1, h), TargetRepair, Tr(u"Check & repair files", u"Kiểm tra & sửa lỗi file"),
               RepairGlyph, repairAllowed, false);
    DrawButton(kit, ButtonBox(P, 2, h), TargetOpenFolder, Tr(u"Open game folder", u"Mở thư mục game"),
               FolderGlyph, true, false);
}

}  // namespace launcher
