#include "platform/ShownWindows.h"

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace launcher {

namespace {

// A reply of XCB, freed with free() as XCB allocates it.
template <typename Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
Owned<Reply> Take(Reply* reply, xcb_generic_error_t* error) {
    // An error (a window that has just gone) is this request's alone.
    std::free(error);
    return Owned<Reply>(reply, &std::free);
}

// What one entry of an X-Resource client-id request asks (a window, and the ids wanted of the
// client that made it), typed as xcb_res_query_client_ids takes it.
template <typename Query>
Query QueryTypeOf(xcb_res_query_client_ids_cookie_t (*)(xcb_connection_t*, uint32_t, const Query*));
using ClientIdQuery = decltype(QueryTypeOf(&xcb_res_query_client_ids));

// The longest window list read from a window manager; one that claims more is cut there.
constexpr uint32_t MaxListedWindows = 4096;

// The atom of `name`, made when the server has none yet: a window that gets the property later
// must still be read.
xcb_atom_t AtomOf(xcb_connection_t* connection, const char* name) {
    xcb_generic_error_t* error = nullptr;
    const auto reply = Take(xcb_intern_atom_reply(
                                connection,
                                xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
                                &error),
                            error);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

ShownWindows::ShownWindows() {
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection_)) return;
    xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && screen.rem > 0; ++i) xcb_screen_next(&screen);
    if (screen.rem == 0) return;
    root_ = screen.data->root;
    clientListAtom_ = AtomOf(connection_, "_NET_CLIENT_LIST");
    pidAtom_ = AtomOf(connection_, "_NET_WM_PID");
    const xcb_query_extension_reply_t* resource = xcb_get_extension_data(connection_, &xcb_res_id);
    if (resource && resource->present) {
        xcb_generic_error_t* error = nullptr;
        const auto version = Take(
            xcb_res_query_version_reply(connection_, xcb_res_query_version(connection_, 1, 2), &error), error);
        // Client ids, and the pid among them, came with version 1.2.
        serverKnowsPids_ = version && (version->server_major > 1 ||
                                       (version->server_major == 1 && version->server_minor >= 2));
    }
}

ShownWindows::~ShownWindows() {
    if (connection_) xcb_disconnect(connection_);
}

bool ShownWindows::Connected() const { return root_ != 0 && !xcb_connection_has_error(connection_); }

std::vector<long> ShownWindows::OwnerProcesses() {
    if (!Connected()) return {};
    xcb_connection_t* const c = connection_;
    xcb_generic_error_t* error = nullptr;

    // Every request goes out before the first reply is read: one round trip per step.
    std::vector<xcb_window_t> windows;
    const xcb_query_tree_cookie_t treeCookie = xcb_query_tree(c, root_);
    const xcb_get_property_cookie_t listCookie =
        xcb_get_property(c, 0, root_, clientListAtom_, XCB_ATOM_WINDOW, 0, MaxListedWindows);
    if (const auto tree = Take(xcb_query_tree_reply(c, treeCookie, &error), error)) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
    error = nullptr;
    if (const auto list = Take(xcb_get_property_reply(c, listCookie, &error), error);
        list && list->format == 32 && list->type == XCB_ATOM_WINDOW) {
        const auto* listed = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
        const size_t count = static_cast<size_t>(xcb_get_property_value_length(list.get())) / sizeof *listed;
        windows.insert(windows.end(), listed, listed + count);
    }
    std::sort(windows.begin(), windows.end());
    windows.erase(std::unique(windows.begin(), windows.end()), windows.end());

    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    attributeCookies.reserve(windows.size());
    for (const xcb_window_t window : windows) attributeCookies.push_back(xcb_get_window_attributes(c, window));
    std::vector<xcb_window_t> shown;
    for (size_t i = 0; i < windows.size(); ++i) {
        error = nullptr;
        const auto attributes = Take(xcb_get_window_attributes_reply(c, attributeCookies[i], &error), error);
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
            attributes->_class != XCB_WINDOW_CLASS_INPUT_ONLY) {
            shown.push_back(windows[i]);
        }
    }

    std::vector<xcb_res_query_client_ids_cookie_t> clientCookies;
    std::vector<xcb_get_property_cookie_t> pidCookies;
    for (const xcb_window_t window : shown) {
        if (serverKnowsPids_) {
            const ClientIdQuery query{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
            clientCookies.push_back(xcb_res_query_client_ids(c, 1, &query));
        }
        pidCookies.push_back(xcb_get_property(c, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1));
    }
    std::vector<long> owners;
    for (size_t i = 0; i < shown.size(); ++i) {
        long owner = 0;
        if (serverKnowsPids_) {
            error = nullptr;
            const auto ids = Take(xcb_res_query_client_ids_reply(c, clientCookies[i], &error), error);
            if (ids) {
                for (auto id = xcb_res_query_client_ids_ids_iterator(ids.get()); id.rem > 0;
                     xcb_res_client_id_value_next(&id)) {
                    // Each value answers one query: the window's client and the ids it carries.
                    const auto& [answered, length] = *id.data;
                    if ((answered.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                        xcb_res_client_id_value_value_length(id.data) >= 1) {
                        owner = static_cast<long>(*xcb_res_client_id_value_value(id.data));
                    }
                }
            }
        }
        error = nullptr;
        const auto pid = Take(xcb_get_property_reply(c, pidCookies[i], &error), error);
        if (owner <= 0 && pid && pid->format == 32 && pid->type == XCB_ATOM_CARDINAL &&
            xcb_get_property_value_length(pid.get()) >= 4) {
            owner = static_cast<long>(*static_cast<const uint32_t*>(xcb_get_property_value(pid.get())));
        }
        if (owner > 0) owners.push_back(owner);
    }
    return owners;
}

}  // namespace launcher
