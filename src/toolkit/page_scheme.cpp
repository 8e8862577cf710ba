#include "toolkit/page_scheme.h"

#include <wx/filesys.h>
#include <wx/mstream.h>

#include <string>

namespace vantle::toolkit {
namespace {

class page_handler : public wxWebViewHandler {
public:
    page_handler(std::string_view scheme, std::span<const embedded_page> pages)
        : wxWebViewHandler(wxString::FromUTF8(scheme.data(), scheme.size())),
          scheme_(scheme),
          pages_(pages) {}

    wxFSFile* GetFile(const wxString& uri) override {
        const std::string text = uri.utf8_string();
        const embedded_page* page = find(path_of(text));
        if (!page) return nullptr;
        auto* stream = new wxMemoryInputStream(page->bytes.data(), page->bytes.size());
        return new wxFSFile(stream, uri, wxString::FromUTF8(page->mime_type.data(), page->mime_type.size()),
                            wxEmptyString, wxDateTime());
    }

private:
    // "scheme://host/path?query#fragment" -> "/path"
    std::string path_of(const std::string& uri) const {
        const std::string prefix = scheme_ + "://";
        if (uri.compare(0, prefix.size(), prefix) != 0) return {};
        const auto slash = uri.find('/', prefix.size());
        if (slash == std::string::npos) return "/";
        const auto end = uri.find_first_of("?#", slash);
        return uri.substr(slash, end == std::string::npos ? std::string::npos : end - slash);
    }

    const embedded_page* find(const std::string& path) const {
        for (const auto& page : pages_)
            if (page.path == path) return &page;
        return nullptr;
    }

    std::string scheme_;
    std::span<const embedded_page> pages_;
};

}  // namespace

wxSharedPtr<wxWebViewHandler> make_page_handler(std::string_view scheme,
                                                std::span<const embedded_page> pages) {
    return wxSharedPtr<wxWebViewHandler>(new page_handler(scheme, pages));
}

}  // namespace vantle::toolkit
