// Whatever bytes a peer sends, decoding ends, and what it accepts survives
// being sent again unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "guard/launch_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto message = vantle::guard::decode_launch_message(bytes);
    if (!message) return 0;
    const auto again = vantle::guard::decode_launch_message(vantle::guard::encode_launch_message(*message));
    if (!again || !(*again == *message)) std::abort();
    return 0;
}
