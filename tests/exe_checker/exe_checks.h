// What the exe checker's parts share: the languages, the target's shape,
// and one function per thing checked. Each reads the built exe as Windows
// does and records a failure per difference.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/common/check.h"
#include "tests/common/pe_file.h"
#include "tests/common/product_facts.h"
#include "tests/common/text.h"
#include "tests/common/xml_reader.h"

// The manifests' language: the resource compiler's default.
constexpr WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

struct ImageFlag {
    const char* name;
    WORD flag;
};

// A processor the exe is built for, by the name manifest 1 gives it.
struct Target {
    const char* architecture;
    WORD machine;
    WORD optionalMagic;
    // The hardening flag that only this processor's images have: an x86
    // image without frame-based exception handlers says so, which SafeSEH
    // checks accept; a 64-bit image takes addresses from all of its space.
    ImageFlag processorFlag;
};

// The target of that name (x86, amd64), or null.
const Target* FindTarget(const std::string& architecture);

// What the image is: the program, or the package's custom actions.
enum class ImageKind { Program, CustomActions };

// image_checks.cpp: the PE header and its hardening; where each import comes from.
void CheckHeader(Checks& checks, const PeFacts& pe, const Target& target, ImageKind kind);
// Reads the file's PE facts and checks its header; false when it cannot be read.
bool ReadAndCheckHeader(Checks& checks, const std::wstring& path, const Target& target, ImageKind kind, PeFacts& pe);
void CheckImports(Checks& checks, const PeFacts& pe, HMODULE module, const Target& target);
// The custom actions' DLL: system DLLs only, and none of the C++ runtime's
// containers linked in.
void CheckCustomActionsImage(Checks& checks, const PeFacts& pe, const std::wstring& path);
// resource_checks.cpp: the resource list, the worker's dialog, the icon group.
void CheckResourceList(Checks& checks, HMODULE module);
void CheckDialog(Checks& checks, HMODULE module);
void CheckIcons(Checks& checks, HMODULE module);
// The bytes of one resource in one language; false when there is none.
bool LoadResourceBytes(HMODULE module, LPCWSTR type, UINT id, WORD language, const BYTE*& data, DWORD& size);
// The same in the resources' language, failing ("no <what> <id> in ...")
// when there is none.
bool ExpectResourceBytes(Checks& checks, HMODULE module, LPCWSTR type, UINT id, const char* what, const BYTE*& data, DWORD& size);
// manifest_checks.cpp: manifests 1 and 130.
void CheckManifests(Checks& checks, HMODULE module, const Target& target);
// The assembly that manifest 1's dependency names: its name and processor;
// false when manifest 1 cannot be read or names none.
bool CommonControlsDependency(HMODULE module, std::string& name, std::string& architecture);
// version_checks.cpp: the version block.
void CheckVersion(Checks& checks, HMODULE module, const std::wstring& path);
