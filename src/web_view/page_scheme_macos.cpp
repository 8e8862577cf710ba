/*
 * Answers wxWebView's requests for a custom scheme from pages held in memory, by looking each
 * address up with find_page().
 */
#include "web_view/page_scheme_macos.h"

#include <wx/filesys.h>
#include <wx/mstream.h>

#include <string>

#include "web_view/page_set.h"

namespace vantle::web_view {
namespace {

class page_handler : public wxWebViewHandler {
public:
    page_handler(std::string_view scheme, std::span<const embedded_page> pages)
        : wxWebViewHandler(wxString::FromUTF8(scheme.data(), scheme.size())), scheme_(scheme), pages_(pages) {}

    wxFSFile* GetFile(const wxString& uri) override {
        const embedded_page* page = find_page(pages_, scheme_, uri.utf8_string());
        if (!page) return nullptr;
        // The stream reads the page's bytes in place, without a copy, so they must outlive it; the
        // wxFSFile below takes the stream over and deletes it.
        auto* stream = new wxMemoryInputStream(page->bytes.data(), page->bytes.size());
        return new wxFSFile(stream, uri, wxString::FromUTF8(page->mime_type.data(), page->mime_type.size()),
                            wxEmptyString, wxDateTime());
    }

private:
    std::string scheme_;
    // Only a view, unlike the copied scheme: the page array must outlive the handler.
    std::span<const embedded_page> pages_;
};

}  // namespace

wxSharedPtr<wxWebViewHandler> make_page_handler(std::string_view scheme, std::span<const embedded_page> pages) {
    return wxSharedPtr<wxWebViewHandler>(new page_handler(scheme, pages));
}

}  // namespace vantle::web_view
