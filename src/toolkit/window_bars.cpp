#include "toolkit/window_bars.h"

#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/infobar.h>
#include <wx/sizer.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <map>
#include <utility>

namespace vantle::toolkit {
namespace {

using web_view::view_window;

// The buttons of a download's line; the close is the bar's own.
constexpr int act_id = wxID_HIGHEST + 1;

// A bar that shows and hides at once: where wx draws the bar itself
// (macOS), an effect runs a loop of its own for its length, in which
// anything, the bar's own end among it, could happen.
wxInfoBar* new_bar(wxWindow* parent) {
    auto* bar = new wxInfoBar(parent);
    bar->SetShowHideEffects(wxSHOW_EFFECT_NONE, wxSHOW_EFFECT_NONE);
    return bar;
}

// Not from inside its own button's handler, which may be what runs now: a
// call queued on the bar goes with it, should the frame take it first.
void destroy_later(wxInfoBar* bar) {
    bar->CallAfter([bar] { bar->Destroy(); });
}

class window_bars final : public view_window {
public:
    explicit window_bars(wxFrame* frame) : frame_(frame) {
        column_ = new wxBoxSizer(wxVERTICAL);
        top_ = new_bar(frame);
        column_->Add(top_, wxSizerFlags().Expand());
        foot_ = new wxBoxSizer(wxVERTICAL);
        column_->Add(foot_, wxSizerFlags().Expand());
        frame->SetSizer(column_);
        top_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (top_) top_->Dismiss();
        });
        // The bar's own close: heard, then the bar closes as it would.
        top_->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
            top_timer_.Stop();
            if (top_closed_) std::exchange(top_closed_, nullptr)();
            event.Skip();
        });
    }

    void place(wxWindow* view) { column_->Insert(1, view, wxSizerFlags(1).Expand()); }

    void say_in_bar(const std::string& sentence, std::chrono::milliseconds shown_for,
                    std::function<void()> closed) override {
        if (!top_) return;
        top_closed_ = std::move(closed);
        top_->ShowMessage(wxString::FromUTF8(sentence), wxICON_NONE);
        top_timer_.StartOnce(static_cast<int>(shown_for.count()));
    }

    void ask_where_to_save(const std::string& folder, const std::string& name,
                           std::function<void(std::optional<std::string>)> chosen) override {
        // From the loop, not from inside the engine's call: the dialog runs
        // a loop of its own.
        wxWeakRef<wxFrame> frame = frame_;
        frame_->CallAfter([frame, folder, name, chosen = std::move(chosen)] {
            if (!frame) return chosen(std::nullopt);
            wxFileDialog dialog(frame, "Save File", wxString::FromUTF8(folder), wxString::FromUTF8(name), "*",
                                wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
            if (dialog.ShowModal() != wxID_OK) return chosen(std::nullopt);
            chosen(dialog.GetPath().utf8_string());
        });
    }

    void show_download(int id, const std::string& sentence, download_button button,
                       std::function<void()> act) override {
        if (!frame_) return;
        auto& line = lines_[id];
        if (line.bar && line.button != button) {
            line.bar->Hide();
            destroy_later(line.bar);
            line.bar.Release();
        }
        if (!line.bar) {
            line.bar = new_bar(frame_);
            line.button = button;
            if (button == download_button::cancel) line.bar->AddButton(act_id, "Cancel");
            if (button == download_button::show_in_folder) {
                line.bar->AddButton(act_id, "Show in Folder");
                line.bar->AddButton(wxID_CLOSE);
            }
            line.bar->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent& event) {
                const auto found = lines_.find(id);
                if (found == lines_.end()) return;
                if (event.GetId() == act_id) {
                    if (found->second.act) found->second.act();
                    return;
                }
                hide_download(id);
            });
            foot_->Add(line.bar, wxSizerFlags().Expand());
        }
        line.act = std::move(act);
        line.bar->ShowMessage(wxString::FromUTF8(sentence), wxICON_NONE);
        frame_->Layout();
    }

    void hide_download(int id) override {
        const auto found = lines_.find(id);
        if (found == lines_.end()) return;
        if (wxInfoBar* bar = found->second.bar) destroy_later(bar);
        lines_.erase(found);
        if (frame_)
            frame_->CallAfter([frame = frame_] {
                if (frame) frame->Layout();
            });
    }

private:
    struct line {
        wxWeakRef<wxInfoBar> bar;
        download_button button = download_button::none;
        std::function<void()> act;
    };
    wxWeakRef<wxFrame> frame_;
    wxWeakRef<wxInfoBar> top_;
    wxTimer top_timer_;
    std::function<void()> top_closed_;
    wxBoxSizer* column_ = nullptr;
    wxBoxSizer* foot_ = nullptr;
    std::map<int, line> lines_;
};

}  // namespace

std::shared_ptr<view_window> make_window_bars(wxFrame* frame) { return std::make_shared<window_bars>(frame); }

void place_view(view_window& bars, wxWindow* view) { static_cast<window_bars&>(bars).place(view); }

}  // namespace vantle::toolkit
