#pragma once

#include <wx/sharedptr.h>
#include <wx/webview.h>

#include <span>
#include <string_view>

#include "context/application_context.h"

namespace vantle::web_view {

// Serves the built-in page set, and nothing else, under `scheme`.
wxSharedPtr<wxWebViewHandler> make_page_handler(std::string_view scheme, std::span<const embedded_page> pages);

}  // namespace vantle::web_view
