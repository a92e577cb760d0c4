/* A small Windows game client for the demo, the tests and bench/play.sh, built with mingw-w64:
 *   x86_64-w64-mingw32-gcc -O2 -o Main.exe main.c -mconsole -lgdi32
 * It prints one line with the time it started, writes the variables and arguments it got to
 * launch-environment.txt in its current folder (the game folder), shows a window as a game does
 * (titled "ZE Velor sample client"; one more line with the time it was shown) and exits when the
 * window closes. What it does is set by variables, since the launcher gives it no arguments:
 *   ZE_CLIENT_WINDOW_MS  how long the window stays, in milliseconds (default 5000); 0: no window;
 *                        below 0: until it is closed
 *   ZE_CLIENT_EXIT       the exit code (default 0) */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static const char* const Reported[] = {"ZE_LAUNCH_TICKET", "ZE_DEVICE_ID", "ZE_BUILD_HASH",
                                       "WINEPREFIX", "GAMEID"};

/* Milliseconds since 1970, as the Unix clock gives them. */
static long long UnixMilliseconds(void) {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    const long long ticks = ((long long)now.dwHighDateTime << 32) | now.dwLowDateTime;
    return ticks / 10000 - 11644473600000LL;
}

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_TIMER || message == WM_CLOSE) {
        DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, w, l);
}

/* Shows the window until it is closed, or for `milliseconds` when that is 0 or more. */
static void ShowWindowFor(int milliseconds) {
    WNDCLASSA type = {0};
    type.lpfnWndProc = WindowProc;
    type.hInstance = GetModuleHandleA(NULL);
    type.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    type.hbrBackground = (HBRUSH)GetStockObject(DKGRAY_BRUSH);
    type.lpszClassName = "ZeSampleClient";
    if (!RegisterClassA(&type)) {
        fprintf(stderr, "client: no window class (error %lu)\n", GetLastError());
        return;
    }
    HWND window = CreateWindowA("ZeSampleClient", "ZE Velor sample client", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, 640, 360, NULL, NULL, type.hInstance, NULL);
    if (!window) {
        fprintf(stderr, "client: no window (error %lu)\n", GetLastError());
        return;
    }
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    printf("client window shown at %lld\n", UnixMilliseconds());
    fflush(stdout);
    if (milliseconds >= 0) SetTimer(window, 1, (UINT)milliseconds, NULL);
    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

int main(int argc, char** argv) {
    (void)argv;
    printf("client started at %lld\n", UnixMilliseconds());
    fflush(stdout);
    FILE* report = fopen("launch-environment.new", "wb");
    if (report) {
        for (size_t i = 0; i < sizeof Reported / sizeof *Reported; ++i) {
            const char* value = getenv(Reported[i]);
            fprintf(report, "%s=%s\n", Reported[i], value ? value : "");
        }
        fprintf(report, "arguments=%d\n", argc - 1);
        fclose(report);
        MoveFileExA("launch-environment.new", "launch-environment.txt", MOVEFILE_REPLACE_EXISTING);
    }
    const char* window = getenv("ZE_CLIENT_WINDOW_MS");
    const int windowMs = window && *window ? atoi(window) : 5000;
    if (windowMs != 0) ShowWindowFor(windowMs);
    const char* code = getenv("ZE_CLIENT_EXIT");
    fprintf(stderr, "client exits with %d\n", code ? atoi(code) : 0);
    return code ? atoi(code) : 0;
}
