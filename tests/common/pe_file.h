// Reads the headers and the import table of a PE file from its bytes, for
// either 32- or 64-bit images, whatever the reader's own bitness.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct PeSection {
    std::string name;
    DWORD rawSize;  // bytes in the file
    DWORD characteristics;
};

struct PeFacts {
    WORD machine = 0;
    DWORD timeDateStamp = 0;
    WORD characteristics = 0;
    WORD optionalMagic = 0;
    WORD majorOsVersion = 0, minorOsVersion = 0;
    WORD majorSubsystemVersion = 0, minorSubsystemVersion = 0;
    WORD subsystem = 0;
    WORD dllCharacteristics = 0;
    DWORD sizeOfImage = 0;  // bytes the loaded image spans
    DWORD relocationDirectorySize = 0;
    std::vector<std::string> importedDlls;
    std::vector<PeSection> sections;
};

// A file's bytes; false when it cannot be read.
bool ReadFileBytes(const std::wstring& path, std::vector<char>& bytes);
// Returns false with a reason when the file is not a PE image it can read.
bool ReadPeFile(const std::wstring& path, PeFacts& facts, std::string& error);
