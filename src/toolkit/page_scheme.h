#pragma once

#include <wx/sharedptr.h>
#include <wx/webview.h>

#include <span>
#include <string_view>

#include "toolkit/context.h"

namespace vantle::toolkit {

// Serves the built-in page set, and nothing else, under `scheme`.
wxSharedPtr<wxWebViewHandler> make_page_handler(std::string_view scheme,
                                                std::span<const embedded_page> pages);

}  // namespace vantle::toolkit
