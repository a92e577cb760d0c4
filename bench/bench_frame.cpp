// Paints the gallery's window states again and again into an image surface and prints the median
// and 95th percentile milliseconds per frame at 96 and 144 DPI, beside a 60 Hz frame's 16.7 ms.
// A state with the settings dialog open is painted a second time with the window under the
// dialog changing on every frame (the server's player count), as during an update: the row marked
// "under it changing", left out of ALL STATES.
// Usage: bench_frame STATES_DIR [FRAMES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/CairoCanvas.h"
#include "screen/Frame.h"
#include "services/SmallFiles.h"
#include "state/AppState.h"
#include "ze-render/RenderState.h"

using namespace launcher;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_frame STATES_DIR [FRAMES]\n");
        return 2;
    }
    const int frames = argc > 2 ? std::max(std::atoi(argv[2]), 1) : 300;
    std::vector<std::filesystem::path> states;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        if (entry.path().extension() == ".json") states.push_back(entry.path());
    }
    std::sort(states.begin(), states.end());
    std::printf("%-22s %8s %10s %10s\n", "state", "dpi", "median ms", "p95 ms");
    for (const uint32_t dpi : {96u, 144u}) {
        std::vector<double> all;
        for (const auto& path : states) {
            AppState app;
            render::RenderSetup setup = render::ApplyStateDocument(app, ReadFileUpTo(path, 64u << 20));
            app.dpi = dpi;
            LoadBackground(app, setup.background);
            const auto canvas = CairoCanvas::ForClientArea(dpi);
            const auto paint = [&](bool changing) {
                std::vector<double> times;
                for (int i = 0; i < frames; ++i) {
                    if (changing) app.status.players = i;
                    const auto start = std::chrono::steady_clock::now();
                    PaintFrame(app, *canvas, setup.time);
                    canvas->PixelData();  // waits for the drawing to land in memory
                    times.push_back(
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                }
                std::sort(times.begin(), times.end());
                return times;
            };
            const std::vector<double> times = paint(false);
            all.insert(all.end(), times.begin(), times.end());
            std::printf("%-22s %8u %10.2f %10.2f\n", path.stem().c_str(), dpi, times[times.size() / 2],
                        times[times.size() * 95 / 100]);
            if (app.settingsOpen) {
                const std::vector<double> changing = paint(true);
                std::printf("%-22s %8u %10.2f %10.2f   (under it changing)\n", path.stem().c_str(), dpi,
                            changing[changing.size() / 2], changing[changing.size() * 95 / 100]);
            }
        }
        std::sort(all.begin(), all.end());
        std::printf("%-22s %8u %10.2f %10.2f   (budget of a 60 Hz frame: 16.7 ms)\n", "ALL STATES", dpi,
                    all[all.size() / 2], all[all.size() * 95 / 100]);
    }
    return 0;
}
