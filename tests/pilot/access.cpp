#include "tests/pilot/access.h"

#include <aclapi.h>
#include <sddl.h>

#include <cwchar>

#include "tests/common/unique_handle.h"
#include "tests/pilot/check_faults.h"

namespace {

constexpr wchar_t kListStart[] = L"D:";

std::wstring SidText(PSID sid) {
    LocalText text;
    if (!::ConvertSidToStringSidW(sid, text.Out())) {
        return L"?";
    }
    return text.Get();
}

RegistryKey OpenKey(const wchar_t* path, REGSAM access) {
    return OpenMachineKey(path, access | KEY_WOW64_64KEY);
}

}  // namespace

AccessReading ReadFolderAccess(const std::wstring& path) {
    PACL list = nullptr;
    LocalMemory descriptor;
    const DWORD status = ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                                                 nullptr, descriptor.Out());
    if (status != ERROR_SUCCESS) {
        AccessReading reading;
        reading.error = L"GetNamedSecurityInfo failed: error " + std::to_wstring(status);
        return reading;
    }
    return AccessOf(list);
}

AccessReading AccessOf(const ACL* list) {
    AccessReading reading;
    reading.read = true;
    reading.everyone = list == nullptr;
    for (DWORD index = 0; list != nullptr && index < list->AceCount; ++index) {
        ACE_HEADER* header = nullptr;
        if (!::GetAce(const_cast<ACL*>(list), index, reinterpret_cast<void**>(&header))) {
            continue;
        }
        AccessEntry entry;
        entry.flags = header->AceFlags;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
            // Both kinds share the layout: a mask, then the SID.
            const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
            entry.allows = header->AceType == ACCESS_ALLOWED_ACE_TYPE;
            entry.mask = ace->Mask;
            entry.sid = SidText(const_cast<DWORD*>(&ace->SidStart));
        } else if (TOLVANE_FAULTY(UnknownEntriesSkipped, true, false)) {
            continue;
        } else {
            // A kind this check does not know: held as one that may allow anything.
            entry.allows = true;
            entry.mask = GENERIC_ALL;
            entry.sid = L"(an entry of type " + std::to_wstring(header->AceType) + L")";
        }
        reading.entries.push_back(entry);
    }
    return reading;
}

std::wstring KeyAccess(const wchar_t* path) {
    const RegistryKey key = OpenKey(path, READ_CONTROL);
    DWORD size = 0;
    if (!key.Valid() || ::RegGetKeySecurity(key.Get(), DACL_SECURITY_INFORMATION, nullptr, &size) != ERROR_INSUFFICIENT_BUFFER) {
        return L"";
    }
    std::vector<BYTE> descriptor(size);
    LocalText text;
    if (::RegGetKeySecurity(key.Get(), DACL_SECURITY_INFORMATION, descriptor.data(), &size) != ERROR_SUCCESS ||
        !::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, text.Out(),
                                                                nullptr)) {
        return L"";
    }
    return text.Get();
}

bool SetKeyAccess(const wchar_t* path, const std::wstring& sddl) {
    // An empty text converts to a descriptor with no list at all, which
    // would open the key to everyone: never written.
    if (sddl.find(kListStart) == std::wstring::npos) {
        return false;
    }
    LocalMemory descriptor;
    {
        const RegistryKey key = OpenKey(path, WRITE_DAC);
        if (!key.Valid() ||
            !::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, descriptor.Out(), nullptr) ||
            ::RegSetKeySecurity(key.Get(), DACL_SECURITY_INFORMATION, descriptor.Get()) != ERROR_SUCCESS) {
            return false;
        }
    }
    // Read back: what the key holds now, against the asked list in the
    // security API's own words (SY for S-1-5-18, and so on).
    LocalText asked;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.Get(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, asked.Out(),
                                                                nullptr)) {
        return false;
    }
    return KeyAccess(path) == asked.Get();
}

bool DenySetValue(const wchar_t* path, const wchar_t* sid) {
    std::wstring sddl = KeyAccess(path);
    const size_t list = sddl.find(kListStart);
    if (list == std::wstring::npos) {
        return false;
    }
    // After the list's flags (P, AI, ...), before its first entry.
    const size_t first = sddl.find(L'(', list);
    wchar_t rights[sizeof "0x00000000"] = L"";
    ::swprintf(rights, sizeof rights / sizeof rights[0], L"0x%lx", static_cast<unsigned long>(KEY_SET_VALUE));
    const std::wstring deny = std::wstring(L"(D;;") + rights + L";;;" + sid + L")";
    sddl.insert(first == std::wstring::npos ? sddl.size() : first, deny);
    return SetKeyAccess(path, sddl);
}
