// A whole XML document as a tree, read by the system's own XML reader
// (XmlLite): byte-order marks, declarations, namespaces, entities and
// well-formedness as Windows itself reads them.
#pragma once

#include <map>
#include <string>
#include <vector>

struct XmlElement {
    std::string name;       // local name
    std::string nameSpace;  // its namespace URI
    std::map<std::string, std::string> attributes;  // by qualified name, xmlns ones included
    std::string text;       // character data, entities decoded, trimmed
    std::vector<XmlElement> children;

    // The only child with this local name and namespace, or null.
    const XmlElement* Child(const std::string& localName, const std::string& ns) const;
    const std::string* Attribute(const std::string& attributeName) const;
};

struct XmlDocument {
    std::map<std::string, std::string> declaration;  // attributes of <?xml ...?>
    XmlElement root;
};

// Reads a document from its bytes, in the encoding that its byte-order mark
// or declaration names. Returns false with a reason on malformed input.
bool ParseXml(const std::string& bytes, XmlDocument& document, std::string& error);
