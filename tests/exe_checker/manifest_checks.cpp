// Manifests 1 and 130, read with the system's XML reader.

#include <windows.h>

#include <string>
#include <vector>

#include "tests/exe_checker/exe_checks.h"

namespace {

// Namespaces are compared with each element's resolved nameSpace, never with a prefix, so a
// manifest may use any prefix or a default xmlns for them.
constexpr char kAsmV1[] = "urn:schemas-microsoft-com:asm.v1";
constexpr char kAsmV3[] = "urn:schemas-microsoft-com:asm.v3";
constexpr char kWindowsSettings2005[] = "http://schemas.microsoft.com/SMI/2005/WindowsSettings";

// An element reached from the root by (local name, namespace) steps.
struct Step {
    const char* name;
    const char* ns;
};

// Walks the path one step at a time through XmlElement::Child, which gives null for a missing or
// repeated child; once null, the remaining steps keep it null. An empty path returns the root
// itself, which is how the manifestVersion rules reach <assembly>.
const XmlElement* Find(const XmlElement& root, const std::vector<Step>& path) {
    const XmlElement* element = &root;
    for (const auto& step : path) {
        element = element ? element->Child(step.name, step.ns) : nullptr;
    }
    return element;
}

// A rule with an empty path applies to the root; a null attribute compares the element's trimmed
// text with expected instead.
struct AttributeRule {
    std::vector<Step> path;
    const char* attribute;  // null: the element's text
    const char* expected;   // null: the attribute must be absent
};

// Shared by CheckManifests and CommonControlsDependency so both read the same element: assembly,
// then dependency, dependentAssembly and assemblyIdentity, all in the v1 namespace.
const std::vector<Step> kCommonControlsIdentity = {
    {"dependency", kAsmV1}, {"dependentAssembly", kAsmV1}, {"assemblyIdentity", kAsmV1}};

// Manifest `id` in US English, read as UTF-8 with its byte-order mark.
bool ReadManifest(HMODULE module, UINT id, XmlDocument& document, std::string& error) {
    const BYTE* data = nullptr;
    DWORD size = 0;
    // Only the US English manifest is looked up; the same id in another language counts as
    // missing.
    if (!LoadResourceBytes(module, RT_MANIFEST, id, kEnglishUs, data, size)) {
        error = "no manifest " + std::to_string(id) + " in language 0x0409";
        return false;
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // rfind from position 0 can match only at the start, so this is a prefix test.
    if (bytes.rfind("\xEF\xBB\xBF", 0) != 0) {
        error = "no UTF-8 byte-order mark";
        return false;
    }
    if (!ParseXml(bytes, document, error)) {
        error = "not well-formed: " + error;
        return false;
    }
    return true;
}

// Records one check case per manifest. A manifest that cannot be read ends the case after one
// failed expectation; otherwise every later check runs and reports on its own, so one bad
// attribute does not hide the next.
void CheckManifest(Checks& checks, HMODULE module, UINT id, const std::vector<std::string>& rootChildren,
                   const std::vector<AttributeRule>& rules) {
    checks.Case("manifest " + std::to_string(id));
    XmlDocument document;
    std::string error;
    const bool read = ReadManifest(module, id, document, error);  // before its message reads the error
    if (!checks.Expect(read, "%s", error.c_str())) {
        return;
    }
    // Each declaration attribute must be present with exactly this value; an absent one fails the
    // same expectation as a wrong one.
    const struct {
        const char* name;
        const char* value;
    } declaration[] = {{"version", "1.0"}, {"encoding", "UTF-8"}, {"standalone", "yes"}};
    for (const auto& item : declaration) {
        const auto found = document.declaration.find(item.name);
        checks.Expect(found != document.declaration.end() && found->second == item.value, "XML declaration %s is not \"%s\"",
                      item.name, item.value);
    }
    const XmlElement& root = document.root;
    checks.Expect(root.name == "assembly" && root.nameSpace == kAsmV1, "root <%s> in \"%s\"", root.name.c_str(), root.nameSpace.c_str());
    std::vector<std::string> children;
    for (const auto& child : root.children) {
        children.push_back(child.name);
    }
    // Compared by local name, count and order only, so a duplicate, missing or reordered child
    // fails here; namespaces are left to the rules below.
    checks.Expect(children == rootChildren, "the assembly holds other elements than expected (%zu)", children.size());
    for (const auto& rule : rules) {
        const XmlElement* element = Find(root, rule.path);
        // Names the rule's last step in messages, or "assembly" for the root.
        const std::string where = rule.path.empty() ? "assembly" : rule.path.back().name;
        // Find also returns null for a repeated element, hence "single"; the rule is then skipped
        // and the next one still runs.
        if (!checks.Expect(element != nullptr, "no single <%s> where expected", where.c_str())) {
            continue;
        }
        if (rule.attribute == nullptr) {
            checks.Expect(element->text == rule.expected, "<%s> holds \"%s\", expected \"%s\"", where.c_str(), element->text.c_str(), rule.expected);
            continue;
        }
        const std::string* value = element->Attribute(rule.attribute);
        // A null expected value means the attribute must be absent.
        if (rule.expected == nullptr) {
            checks.Expect(value == nullptr, "<%s> has %s, expected none", where.c_str(), rule.attribute);
        } else {
            checks.Expect(value && *value == rule.expected, "<%s> %s is \"%s\", expected \"%s\"", where.c_str(), rule.attribute,
                          value ? value->c_str() : "(absent)", rule.expected);
        }
    }
}

}  // namespace

// The application manifest must name the common-controls dependency for the target's architecture,
// require elevation and set DPI awareness; the elevation manifest holds only trustInfo and must
// leave uiAccess out.
void CheckManifests(Checks& checks, HMODULE module, const Target& target) {
    const std::vector<Step>& identity = kCommonControlsIdentity;
    const std::vector<Step> level = {{"trustInfo", kAsmV3}, {"security", kAsmV3}, {"requestedPrivileges", kAsmV3},
                                     {"requestedExecutionLevel", kAsmV3}};
    const std::vector<Step> dpiAware = {{"application", kAsmV3}, {"windowsSettings", kAsmV3}, {"dpiAware", kWindowsSettings2005}};
    CheckManifest(checks, module, kApplicationManifestId, {"dependency", "trustInfo", "application"},
                  {
                      {{}, "manifestVersion", "1.0"},
                      {identity, "type", "win32"},
                      {identity, "name", "Microsoft.Windows.Common-Controls"},
                      {identity, "version", "6.0.0.0"},
                      {identity, "processorArchitecture", target.architecture},
                      {identity, "publicKeyToken", "6595b64144ccf1df"},
                      {identity, "language", "*"},
                      {level, "level", "requireAdministrator"},
                      {level, "uiAccess", "false"},
                      {dpiAware, nullptr, "true"},
                  });
    CheckManifest(checks, module, kElevationManifestId, {"trustInfo"},
                  {
                      {{}, "manifestVersion", "1.0"},
                      {level, "level", "requireAdministrator"},
                      {level, "uiAccess", nullptr},
                  });
}

// Reads the dependency's name and architecture from the application manifest. Returns false,
// leaving both outputs unchanged, when the manifest cannot be read, the identity element is
// missing or repeated, or either attribute is absent.
bool CommonControlsDependency(HMODULE module, std::string& name, std::string& architecture) {
    XmlDocument manifest;
    std::string error;
    const XmlElement* identity = ReadManifest(module, kApplicationManifestId, manifest, error)
                                     ? Find(manifest.root, kCommonControlsIdentity) : nullptr;
    const std::string* named = identity ? identity->Attribute("name") : nullptr;
    const std::string* processor = identity ? identity->Attribute("processorArchitecture") : nullptr;
    if (named == nullptr || processor == nullptr) {
        return false;
    }
    name = *named;
    architecture = *processor;
    return true;
}
