/*
 * Draws the icons as Cairo paths on a small grid that DrawVectorIcon moves and scales onto the
 * target square before it picks a shape by code point. The shape functions set no colour, so
 * strokes and fills take the source the caller has set. Each shape builds a path and ends it with
 * a stroke or a fill; both empty the path, so the next part starts afresh.
 */
#include "platform/CairoIcons.h"

#include <cmath>
#include <initializer_list>

namespace launcher {

namespace {

// Every icon is drawn on a 16 × 16 grid with strokes of one grid unit and a quarter.
constexpr double Stroke = 1.25;

// Only adds to the path: several lines can share one stroke, and a cairo_line_to after it goes on
// from (x1, y1).
void Line(cairo_t* cr, double x0, double y0, double x1, double y1) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
}

void StrokePath(cairo_t* cr) {
    cairo_set_line_width(cr, Stroke);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

void Warning(cairo_t* cr) {  // U+E7BA
    Line(cr, 8, 1.5, 15, 14.5);
    cairo_line_to(cr, 1, 14.5);
    cairo_close_path(cr);
    StrokePath(cr);
    Line(cr, 8, 6, 8, 10);
    StrokePath(cr);
    cairo_arc(cr, 8, 12.3, 0.9, 0, 2 * M_PI);
    cairo_fill(cr);
}

void Minimise(cairo_t* cr) {  // U+E921
    Line(cr, 2, 8, 14, 8);
    StrokePath(cr);
}

void Close(cairo_t* cr) {  // U+E8BB
    Line(cr, 2, 2, 14, 14);
    Line(cr, 14, 2, 2, 14);
    StrokePath(cr);
}

void Shop(cairo_t* cr) {  // U+E719: a shopping bag
    Line(cr, 2.5, 5, 13.5, 5);
    cairo_line_to(cr, 13, 15);
    cairo_line_to(cr, 3, 15);
    cairo_close_path(cr);
    StrokePath(cr);
    // Angles grow clockwise on screen because y points down, so π to 2π runs over the top: a
    // handle from x 5.2 to 10.8 standing on the bag's upper edge.
    cairo_arc(cr, 8, 5, 2.8, M_PI, 2 * M_PI);
    StrokePath(cr);
}

void Download(cairo_t* cr) {  // U+E896
    Line(cr, 8, 1.5, 8, 11);
    Line(cr, 3.5, 6.5, 8, 11);
    cairo_line_to(cr, 12.5, 6.5);
    Line(cr, 2, 14.5, 14, 14.5);
    StrokePath(cr);
}

void People(cairo_t* cr) {  // U+E716: two people
    cairo_new_sub_path(cr);
    cairo_arc(cr, 6, 5, 2.6, 0, 2 * M_PI);
    StrokePath(cr);
    cairo_arc(cr, 6, 15, 5, M_PI, 2 * M_PI);
    StrokePath(cr);
    cairo_new_sub_path(cr);
    // Only the right half of the second head, as if the first person stood in front.
    cairo_arc(cr, 11.5, 4.5, 2, -M_PI / 2, M_PI / 2);
    StrokePath(cr);
    cairo_arc(cr, 12, 14.5, 3.5, -M_PI / 2.6, 0);
    StrokePath(cr);
}

void Home(cairo_t* cr) {  // U+E80F
    Line(cr, 1.5, 8, 8, 1.8);
    cairo_line_to(cr, 14.5, 8);
    Line(cr, 3.5, 6.5, 3.5, 14.5);
    cairo_line_to(cr, 12.5, 14.5);
    cairo_line_to(cr, 12.5, 6.5);
    Line(cr, 6.5, 14.5, 6.5, 10);
    cairo_line_to(cr, 9.5, 10);
    cairo_line_to(cr, 9.5, 14.5);
    StrokePath(cr);
}

void Link(cairo_t* cr) {  // U+E71B: two chain links
    for (int i = 0; i < 2; ++i) {
        cairo_save(cr);
        // The centres lie about 7.07 apart along the diagonal and each link reaches 4 from its
        // centre, so the two overlap by about 0.93.
        cairo_translate(cr, i == 0 ? 5.5 : 10.5, i == 0 ? 10.5 : 5.5);
        cairo_rotate(cr, -M_PI / 4);
        cairo_new_sub_path(cr);
        cairo_arc(cr, -1.8, 0, 2.2, M_PI / 2, 3 * M_PI / 2);
        // Cairo joins the end of the first arc to the start of this one with a straight line, one
        // long side of the link; closing the path gives the other.
        cairo_arc(cr, 1.8, 0, 2.2, -M_PI / 2, M_PI / 2);
        cairo_close_path(cr);
        // The path is not part of the state that save and restore cover, so the link stays where
        // it was placed and is stroked afterwards.
        cairo_restore(cr);
        StrokePath(cr);
    }
}

void Refresh(cairo_t* cr) {  // U+E72C: a circular arrow
    cairo_new_sub_path(cr);
    // Sweeps 333 degrees, from 63 degrees above the right round to the top, leaving a gap of 27
    // degrees just right of the top.
    cairo_arc(cr, 8, 8, 6, -M_PI * 0.35, M_PI * 1.5);
    StrokePath(cr);
    Line(cr, 13.2, 1.6, 13.2, 5.2);
    cairo_line_to(cr, 9.6, 5.2);
    StrokePath(cr);
}

void Servers(cairo_t* cr) {  // U+E9D9: stacked game servers
    for (double y : {1.5, 6.25, 11.0}) {
        cairo_rectangle(cr, 2, y, 12, 3.5);
        StrokePath(cr);
        cairo_arc(cr, 4.6, y + 1.75, 0.7, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

void Signal(cairo_t* cr) {  // U+E701: wireless signal
    for (double r : {4.0, 8.0, 12.0}) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, 8, 14, r, -M_PI * 0.75, -M_PI * 0.25);
        StrokePath(cr);
    }
    cairo_arc(cr, 8, 14, 1.2, 0, 2 * M_PI);
    cairo_fill(cr);
}

// Sixteen steps of 22.5 degrees alternate between radius 7.2 for a tooth and 5.4 for a gap. One
// step ends at the angle where the next begins, so the line between them is a tooth's flank: step
// 0 ends at 11.25 degrees on 7.2, step 1 starts there on 5.4.
void Gear(cairo_t* cr) {  // U+E713
    constexpr int Teeth = 8;
    for (int i = 0; i < Teeth * 2; ++i) {
        const double a0 = (i - 0.5) * M_PI / Teeth;
        const double a1 = (i + 0.5) * M_PI / Teeth;
        const double r = (i % 2 == 0) ? 7.2 : 5.4;
        if (i == 0) cairo_move_to(cr, 8 + r * std::cos(a0), 8 + r * std::sin(a0));
        cairo_line_to(cr, 8 + r * std::cos(a0), 8 + r * std::sin(a0));
        cairo_line_to(cr, 8 + r * std::cos(a1), 8 + r * std::sin(a1));
    }
    cairo_close_path(cr);
    StrokePath(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 8, 8, 2.2, 0, 2 * M_PI);
    StrokePath(cr);
}

void Wrench(cairo_t* cr) {  // U+E90F: repair
    Line(cr, 2.2, 13.8, 8.4, 7.6);
    StrokePath(cr);
    cairo_new_sub_path(cr);
    // Runs from 171 to 459 degrees, leaving the jaw open for 72 degrees around the lower left,
    // where the handle ends.
    cairo_arc(cr, 10.5, 5.5, 3.6, M_PI * 0.95, M_PI * 2.55);
    StrokePath(cr);
}

void FolderOpen(cairo_t* cr) {  // U+E838
    Line(cr, 1.5, 13.5, 1.5, 2.5);
    cairo_line_to(cr, 6, 2.5);
    cairo_line_to(cr, 7.5, 4.5);
    cairo_line_to(cr, 12.5, 4.5);
    cairo_line_to(cr, 12.5, 7);
    Line(cr, 1.5, 13.5, 4, 7);
    cairo_line_to(cr, 15, 7);
    cairo_line_to(cr, 12.5, 13.5);
    // Closes only the front flap, the subpath begun by the second Line; the folder's back stays
    // open.
    cairo_close_path(cr);
    StrokePath(cr);
}

// A chevron from one end through its tip to the other: U+E76B and U+E76C point left and right,
// U+E70D and U+E70E down and up.
void Chevron(cairo_t* cr, double x0, double y0, double tipX, double tipY, double x1, double y1) {
    Line(cr, x0, y0, tipX, tipY);
    cairo_line_to(cr, x1, y1);
    StrokePath(cr);
}

}  // namespace

void DrawVectorIcon(cairo_t* cr, char32_t codePoint, double left, double top, double size) {
    cairo_save(cr);
    cairo_translate(cr, left, top);
    cairo_scale(cr, size / 16.0, size / 16.0);
    // cairo_save does not set the path aside, so one left by the caller would otherwise be drawn
    // with the icon.
    cairo_new_path(cr);
    switch (codePoint) {
    case 0xE7BA: Warning(cr); break;
    case 0xE921: Minimise(cr); break;
    case 0xE8BB: Close(cr); break;
    case 0xE719: Shop(cr); break;
    case 0xE896: Download(cr); break;
    case 0xE716: People(cr); break;
    case 0xE80F: Home(cr); break;
    case 0xE71B: Link(cr); break;
    case 0xE72C: Refresh(cr); break;
    case 0xE9D9: Servers(cr); break;
    case 0xE701: Signal(cr); break;
    case 0xE713: Gear(cr); break;
    case 0xE90F: Wrench(cr); break;
    case 0xE838: FolderOpen(cr); break;
    // Each pair mirrors its coordinates about the grid's centre, 8: ends at 10.5 and tip at 4.5
    // become 5.5 and 11.5.
    case 0xE76B: Chevron(cr, 10.5, 2, 4.5, 8, 10.5, 14); break;
    case 0xE76C: Chevron(cr, 5.5, 2, 11.5, 8, 5.5, 14); break;
    case 0xE70D: Chevron(cr, 2, 5.5, 8, 11.5, 14, 5.5); break;
    case 0xE70E: Chevron(cr, 2, 10.5, 8, 4.5, 14, 10.5); break;
    default: break;
    }
    cairo_new_path(cr);
    cairo_restore(cr);
}

}  // namespace launcher
