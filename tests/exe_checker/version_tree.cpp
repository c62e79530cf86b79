#include "tests/exe_checker/version_tree.h"

#include <cstring>

namespace {

size_t AlignToDword(size_t offset) {
    return (offset + 3) & ~static_cast<size_t>(3);
}

// Each node: wLength, wValueLength, wType, the key (UTF-16, terminated),
// padding to 32 bits, the value, padding, then the children up to wLength.
bool ParseNode(const BYTE* data, size_t begin, size_t limit, VersionNode& node, size_t& end, std::string& error) {
    WORD header[3];
    if (limit < begin || limit - begin < sizeof(header)) {
        error = "truncated node";
        return false;
    }
    std::memcpy(header, data + begin, sizeof(header));
    const WORD length = header[0], valueLength = header[1];
    node.type = header[2];
    if (length < sizeof(header) || begin + length > limit) {
        error = "node length out of range";
        return false;
    }
    end = begin + length;
    size_t offset = begin + sizeof(header);
    for (;;) {
        if (offset + sizeof(wchar_t) > end) {
            error = "unterminated key";
            return false;
        }
        wchar_t character;
        std::memcpy(&character, data + offset, sizeof(character));
        offset += sizeof(character);
        if (character == L'\0') {
            break;
        }
        node.key += character;
    }
    offset = AlignToDword(offset);
    const size_t valueBytes = node.type == 1 ? valueLength * sizeof(wchar_t) : valueLength;
    if (offset + valueBytes > end) {
        error = "value beyond its node";
        return false;
    }
    node.value.assign(data + offset, data + offset + valueBytes);
    offset = AlignToDword(offset + valueBytes);
    while (offset < end) {
        node.children.emplace_back();
        size_t childEnd = 0;
        if (!ParseNode(data, offset, end, node.children.back(), childEnd, error)) {
            return false;
        }
        offset = AlignToDword(childEnd);
    }
    return true;
}

}  // namespace

bool ParseVersionTree(const BYTE* data, size_t size, VersionNode& root, std::string& error) {
    size_t end = 0;
    return ParseNode(data, 0, size, root, end, error);
}
