// The web engine in this process on Linux (see web_view.h): WebKitGTK 4.1's
// one web context, the built-in pages under the application's own scheme,
// downloads handed to their view, and the engine's processes started ahead
// of the window; with the module's entries.

#include <webkit2/webkit2.h>

#include <span>
#include <string>
#include <utility>

#include "manifest/build_stamp.h"
#include "web_view/downloads_linux.h"
#include "web_view/engine_linux.h"
#include "web_view/page_set.h"
#include "web_view/web_view.h"

namespace vantle::web_view {
namespace {

// Where a web process is ended: far above what the node's page needs.
constexpr guint page_memory_limit_mb = 2048;

struct page_source {
    std::string scheme;
    std::span<const vantle::embedded_page> pages;
};

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
    const auto* source = static_cast<const page_source*>(data);
    const auto* page =
        vantle::web_view::find_page(source->pages, source->scheme, webkit_uri_scheme_request_get_uri(request));
    if (!page) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The pages are static data: the stream borrows them.
    GInputStream* body =
        g_memory_input_stream_new_from_data(page->bytes.data(), static_cast<gssize>(page->bytes.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(body, static_cast<gint64>(page->bytes.size()));
    const std::string type = vantle::web_view::content_type(*page);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(body);
}

// The view on about:blank that warm_engine starts the processes with, not
// yet in any window; none when the window's view came first.
WebKitWebView* warmed_view = nullptr;
// The shell's one web context, made when the engine starts.
WebKitWebContext* web_context = nullptr;

// A page left open for days that leaks would take the machine's memory:
// past the limit its web process is ended, which the view says, and the
// page is loaded again. The engine gives memory back at a third and at
// half of it, and looks every few seconds.
WebKitMemoryPressureSettings* memory_limits() {
    WebKitMemoryPressureSettings* limits = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(limits, page_memory_limit_mb);
    webkit_memory_pressure_settings_set_conservative_threshold(limits, 0.33);
    webkit_memory_pressure_settings_set_strict_threshold(limits, 0.5);
    webkit_memory_pressure_settings_set_kill_threshold(limits, 1.0);
    webkit_memory_pressure_settings_set_poll_interval(limits, 5.0);
    return limits;
}

void start_engine_once(const vantle::application_context& context) {
    if (web_context) return;
    WebKitMemoryPressureSettings* limits = memory_limits();
    webkit_website_data_manager_set_memory_pressure_settings(limits);
    web_context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", limits, nullptr));
    webkit_memory_pressure_settings_free(limits);
    // Each goes to its view's session, which lets it go on only where the
    // user's own click or key is behind it.
    g_signal_connect(
        web_context, "download-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) { hand_download_to_its_view(download); }),
        nullptr);
    if (!context.pages.empty()) {
        // Lives as long as the process, like the context it serves.
        auto* source = new page_source{std::string(context.page_scheme), context.pages};
        webkit_web_context_register_uri_scheme(web_context, source->scheme.c_str(), serve_page, source, nullptr);
    }
}

// Only where the window's view is not made at once: the first load of a
// view starts the processes, and the window's own page's is the one that
// should.
void warm_engine() {
    if (warmed_view || !web_context) return;
    warmed_view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(web_context)));
    // Loading anything starts the page's web process.
    webkit_web_view_load_uri(warmed_view, "about:blank");
}

}  // namespace

WebKitWebView* new_window_view(const application_context& context) {
    start_engine_once(context);
    // The window's view shares the warmed view's web process, but not its
    // history: Back from the first page must not land on the empty page
    // that started the process.
    WebKitWebView* view =
        WEBKIT_WEB_VIEW(g_object_ref_sink(warmed_view ? webkit_web_view_new_with_related_view(warmed_view)
                                                      : webkit_web_view_new_with_context(web_context)));
    if (warmed_view) g_object_unref(std::exchange(warmed_view, nullptr));
    return view;
}

}  // namespace vantle::web_view

// Its build's stamp, which the loader checks before it calls anything else
// (base/module_loader.h).
extern "C" __attribute__((visibility("default"))) const char* vantle_module_stamp() { return VANTLE_BUILD_STAMP; }

extern "C" __attribute__((visibility("default"))) void vantle_start_web_engine(
    const vantle::application_context& context) {
    vantle::web_view::start_engine_once(context);
}

extern "C" __attribute__((visibility("default"))) void vantle_warm_web_engine() { vantle::web_view::warm_engine(); }
