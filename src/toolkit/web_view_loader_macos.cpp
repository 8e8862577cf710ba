#include "toolkit/web_view.h"

extern "C" wxWindow* vantle_create_web_view(wxWindow* parent, const std::string& url,
                                            const vantle::toolkit::application_context& context, std::string& error);

namespace vantle::toolkit {

std::expected<wxWindow*, std::string> create_web_view(wxWindow* parent, const std::string& url,
                                                      const application_context& context) {
    std::string error;
    wxWindow* view = vantle_create_web_view(parent, url, context, error);
    if (!view) return std::unexpected(error);
    return view;
}

}  // namespace vantle::toolkit
