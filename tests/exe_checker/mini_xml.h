// Just enough XML for application manifests: a declaration, elements with
// attributes and namespaces, text, comments. No DTDs, entities or CDATA.
#pragma once

#include <map>
#include <string>
#include <vector>

struct XmlElement {
    std::string name;       // local name
    std::string nameSpace;  // resolved from xmlns declarations in scope
    std::map<std::string, std::string> attributes;  // as written, xmlns ones included
    std::string text;       // character data, trimmed
    std::vector<XmlElement> children;

    // The only child with this local name and namespace, or null.
    const XmlElement* Child(const std::string& localName, const std::string& ns) const;
    const std::string* Attribute(const std::string& attributeName) const;
};

struct XmlDocument {
    std::map<std::string, std::string> declaration;  // attributes of <?xml ...?>
    XmlElement root;
};

// Parses UTF-8 text (without a byte-order mark). Returns false with a reason
// on malformed input.
bool ParseXml(const std::string& text, XmlDocument& document, std::string& error);
