#include "platform/LauncherFonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "platform/Environment.h"

namespace launcher {

namespace {

// The text of a path or name inside fontconfig's XML.
std::string XmlText(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

// A configuration made from XML text; nothing when fontconfig refuses it.
FcConfig* ConfigFrom(const std::string& xml) {
    FcConfig* config = FcConfigCreate();
    if (!config) return nullptr;
    const std::string document = "<?xml version=\"1.0\"?>\n<fontconfig>\n" + xml + "</fontconfig>\n";
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(document.c_str()), FcFalse) ||
        !FcConfigBuildFonts(config)) {
        FcConfigDestroy(config);
        return nullptr;
    }
    return config;
}

// The launcher's faces, their cache kept with the user's other font caches.
std::string OwnFacesXml(const Path& folder) {
    return "<dir>" + XmlText(folder.string()) + "</dir>\n<cachedir prefix=\"xdg\">fontconfig</cachedir>\n";
}

// Code points that no font is asked for: controls, marks of direction and joining, invisible
// breaks and variation selectors. The text of a wrapped layout has line feeds and breaks put in.
bool DrawsNoGlyph(FcChar32 c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || (c >= 0xFE00 && c <= 0xFE0F) ||
           c == 0xFEFF;
}

struct FontSetup {
    PangoFontMap* map = nullptr;
    Path folder;                       // the launcher's faces; empty: the system's fonts alone
    FcCharSet* coverage = nullptr;     // the characters every one of those faces has
    std::set<std::string> families;    // their families
    std::set<std::string> files;       // and files
    std::atomic<bool> widened{false};  // the system's fonts are in the configuration
    std::mutex widening;

    FontSetup() {
        map = pango_cairo_font_map_new();
        for (const Path& candidate : LauncherFontFolders()) {
            if (PathExists(candidate)) {
                folder = candidate;
                break;
            }
        }
        FcConfig* own = folder.empty() ? nullptr : ConfigFrom(OwnFacesXml(folder));
        if (own) ReadFaces(own);
        if (!own || families.empty()) {
            if (own) FcConfigDestroy(own);
            folder.clear();
            widened = true;
            return;
        }
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), own);
        FcConfigDestroy(own);  // the map holds it
    }

    void ReadFaces(FcConfig* config) {
        FcPattern* all = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_CHARSET, nullptr);
        FcFontSet* faces = FcFontList(config, all, objects);
        for (int i = 0; faces && i < faces->nfont; ++i) {
            FcChar8* family = nullptr;
            FcChar8* file = nullptr;
            FcCharSet* chars = nullptr;
            if (FcPatternGetString(faces->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch ||
                FcPatternGetString(faces->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
                FcPatternGetCharSet(faces->fonts[i], FC_CHARSET, 0, &chars) != FcResultMatch) {
                continue;
            }
            families.insert(reinterpret_cast<const char*>(family));
            files.insert(reinterpret_cast<const char*>(file));
            if (!coverage) {
                coverage = FcCharSetCopy(chars);
            } else {
                FcCharSet* both = FcCharSetIntersect(coverage, chars);
                FcCharSetDestroy(coverage);
                coverage = both;
            }
        }
        if (faces) FcFontSetDestroy(faces);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(all);
    }

    // The launcher's faces first, then the system's configuration and fonts. The system's faces
    // of the launcher's families are left out, so that those families are always the launcher's
    // own, whatever version of them the system has.
    void Widen() {
        const std::lock_guard<std::mutex> lock(widening);
        if (widened) return;
        std::string xml = OwnFacesXml(folder);
        const auto patterns = [](const char* element, const std::set<std::string>& values) {
            std::string text;
            for (const std::string& value : values) {
                text += std::string("<pattern><patelt name=\"") + element + "\"><string>" + XmlText(value) +
                        "</string></patelt></pattern>\n";
            }
            return text;
        };
        xml += "<selectfont>\n<acceptfont>\n" + patterns(FC_FILE, files) + "</acceptfont>\n<rejectfont>\n" +
               patterns(FC_FAMILY, families) + "</rejectfont>\n</selectfont>\n";
        if (FcChar8* system = FcConfigGetFilename(nullptr, nullptr)) {
            xml += "<include ignore_missing=\"yes\">" + XmlText(reinterpret_cast<const char*>(system)) + "</include>\n";
            FcStrFree(system);
        }
        if (FcConfig* both = ConfigFrom(xml)) {
            pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), both);
            FcConfigDestroy(both);
        }
        widened = true;
    }
};

FontSetup& Setup() {
    // Made once and kept for the life of the process, as the fonts it loaded are.
    static FontSetup* const setup = new FontSetup();
    return *setup;
}

}  // namespace

std::vector<Path> LauncherFontFolders() {
    std::vector<Path> folders{OwnExecutablePath().parent_path() / "fonts"};
    if (const auto named = GetEnvironment(LauncherFontsVariable); named && !named->empty()) {
        folders.emplace_back(*named);
    }
    return folders;
}

PangoFontMap* LauncherFontMap() { return Setup().map; }

void CoverText(std::string_view utf8) {
    FontSetup& setup = Setup();
    if (setup.widened) return;
    const auto* at = reinterpret_cast<const FcChar8*>(utf8.data());
    int left = static_cast<int>(utf8.size());
    while (left > 0) {
        FcChar32 c = 0;
        const int length = FcUtf8ToUcs4(at, &c, left);
        if (length <= 0) break;
        if (!DrawsNoGlyph(c) && !FcCharSetHasChar(setup.coverage, c)) {
            setup.Widen();
            return;
        }
        at += length;
        left -= length;
    }
}

const char* MappedFamilies(WideView family) {
    // Each with full Vietnamese coverage and a face for every weight the window uses (400, 600 and
    // 700); Chinese, Japanese and Korean text and emoji fall back to the system's fonts.
    if (family == u"Georgia") return "Noto Serif,DejaVu Serif,Noto Serif CJK SC,serif";
    return "Noto Sans,DejaVu Sans,Noto Sans CJK SC,sans-serif";
}

std::string MatchedFontFile(const char* families, int weight) {
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, families);
    pango_font_description_set_weight(description, static_cast<PangoWeight>(weight));
    pango_font_description_set_absolute_size(description, 13 * PANGO_SCALE);
    PangoContext* context = pango_font_map_create_context(LauncherFontMap());
    PangoFont* font = pango_font_map_load_font(LauncherFontMap(), context, description);
    std::string file;
    if (font && PANGO_IS_FC_FONT(font)) {
        FcChar8* path = nullptr;
        if (FcPatternGetString(pango_fc_font_get_pattern(PANGO_FC_FONT(font)), FC_FILE, 0, &path) == FcResultMatch) {
            file = reinterpret_cast<const char*>(path);
        }
    }
    if (font) g_object_unref(font);
    g_object_unref(context);
    pango_font_description_free(description);
    return file;
}

}  // namespace launcher
