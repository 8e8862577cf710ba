#pragma once

// The web view that fills a window. On Linux it lives in a module of its own
// (vantle-webview.so), loaded when the first window is built: the web engine
// is large, and loading it costs every process that links it some 90 ms
// before main, which a second copy that only hands its launch over would
// pay for nothing. On macOS the engine is a system framework and is linked in.

#include <expected>
#include <string>

#include "toolkit/context.h"

class wxWindow;

namespace vantle::toolkit {

std::expected<wxWindow*, std::string> create_web_view(wxWindow* parent, const std::string& url,
                                                      const application_context& context);

// The entry point that the module exports; the loader calls it.
using create_web_view_entry = wxWindow* (*)(wxWindow* parent, const std::string& url,
                                            const application_context& context, std::string& error);
inline constexpr const char* create_web_view_symbol = "vantle_create_web_view";

}  // namespace vantle::toolkit
