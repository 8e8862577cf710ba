#pragma once

#include <string_view>

namespace vantle {

// Where the node serves its control page: the address the probe parses at
// every call and the late-answer notice shows as it stands, and the URL the
// main window loads.
inline constexpr std::string_view control_address = "127.0.0.1:7070";
inline constexpr std::string_view control_url = "http://127.0.0.1:7070";

}  // namespace vantle
