// The raw tree of a version resource (VS_VERSIONINFO and its children), so
// the order of its entries can be checked, which VerQueryValue cannot show.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct VersionNode {
    std::wstring key;
    WORD type = 0;  // 1: text, 0: binary
    std::vector<BYTE> value;
    std::vector<VersionNode> children;
};

bool ParseVersionTree(const BYTE* data, size_t size, VersionNode& root, std::string& error);
