#pragma once

// What the window shows around its view (web_view.h's view_window): the bar
// across its top, a line a download at its foot, and the Save dialog. The
// words and when they come are the view's session's; this only shows them.

#include <memory>

#include "web_view/web_view.h"

class wxFrame;
class wxWindow;

namespace vantle::toolkit {

// What the view's session asks of `frame` around its view. Everything it
// shows goes with the frame.
std::shared_ptr<web_view::view_window> make_window_bars(wxFrame* frame);
// Lays the view out between the bars, filling what they leave.
void place_view(web_view::view_window& bars, wxWindow* view);

}  // namespace vantle::toolkit
