// A fuzz target for the record's parser (libFuzzer): any bytes, read as
// UTF-16 text, must never crash it, and every text it accepts must format
// back to itself.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "package/setting/setting_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char16_t> text(size / 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    std::vector<unsigned char> bytes(text.size() / 2 + 1);
    Setting setting;
    if (!ParseSetting(text.data(), text.size(), bytes.data(), bytes.size(), setting)) {
        return 0;
    }
    std::vector<char16_t> back(FormattedLength(setting) + 1);
    const std::size_t length = FormatSetting(setting, back.data(), back.size());
    if (length != text.size() || !std::equal(text.begin(), text.end(), back.begin())) {
        __builtin_trap();
    }
    return 0;
}
