#include "platform/CurlLibrary.h"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace launcher {

namespace {

// The library's file name, the one the program is built against.
#ifndef ZE_CURL_LIBRARY
#define ZE_CURL_LIBRARY "libcurl.so.4"
#endif

// Process-wide, as the loaded library is: written once under Curl's once_flag, then only read
// by the exchanges of every thread.
CurlApi Api;
std::string LoadFailure;  // empty once loaded

// Finds `name` in `library` for `function`; false with the reason in LoadFailure.
template <typename Function>
bool Find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    if (!function) LoadFailure = std::string("no function ") + name;
    return function != nullptr;
}

void Load() {
    void* library = ::dlopen(ZE_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        LoadFailure = reason ? reason : "not found";
    } else {
        // The library stays loaded for the life of the process: connections cached per thread
        // are closed by code of its own as the threads end.
        CurlApi api;
        if (Find(library, "curl_global_init", api.globalInit) &&
            Find(library, "curl_global_cleanup", api.globalCleanup) &&
            Find(library, "curl_easy_init", api.easyInit) &&
            Find(library, "curl_easy_cleanup", api.easyCleanup) &&
            Find(library, "curl_easy_reset", api.easyReset) &&
            Find(library, "curl_easy_setopt", api.easySetopt) &&
            Find(library, "curl_easy_getinfo", api.easyGetinfo) &&
            Find(library, "curl_multi_init", api.multiInit) &&
            Find(library, "curl_multi_cleanup", api.multiCleanup) &&
            Find(library, "curl_multi_add_handle", api.multiAddHandle) &&
            Find(library, "curl_multi_remove_handle", api.multiRemoveHandle) &&
            Find(library, "curl_multi_perform", api.multiPerform) &&
            Find(library, "curl_multi_info_read", api.multiInfoRead) &&
            Find(library, "curl_multi_poll", api.multiPoll) &&
            Find(library, "curl_slist_append", api.slistAppend) &&
            Find(library, "curl_slist_free_all", api.slistFreeAll) &&
            Find(library, "curl_url", api.url) && Find(library, "curl_url_cleanup", api.urlCleanup) &&
            Find(library, "curl_url_set", api.urlSet) && Find(library, "curl_url_get", api.urlGet) &&
            Find(library, "curl_free", api.free)) {
            Api = api;
            return;
        }
    }
    LoadFailure = std::string("cannot load the HTTP library ") + ZE_CURL_LIBRARY + ": " + LoadFailure;
}

}  // namespace

const CurlApi& Curl() {
    static std::once_flag loaded;
    std::call_once(loaded, Load);
    if (!LoadFailure.empty()) throw std::runtime_error(LoadFailure);
    return Api;
}

}  // namespace launcher
