/*
 * Parses manifest text into an XmlDocument by recursive descent. Parser moves one shared position
 * through the string: Document reads the optional declaration, surrounding comments and exactly
 * one root element, and Element recurses into children, passing each a copy of the namespace
 * prefixes in scope. The first failure's reason and byte offset go into the caller's error string,
 * and every later failure only returns false. Child and Attribute are the lookups the checks use
 * on the finished tree; Child returns a match only when it is unique.
 */
#include "tests/exe_checker/mini_xml.h"

#include <cctype>

namespace {

class Parser {
public:
    // Keeps references only; text and error must outlive the parser, which ParseXml ensures by
    // holding both for the whole parse.
    Parser(const std::string& text, std::string& error) : m_text(text), m_error(error) {}

    bool Document(XmlDocument& document) {
        SkipSpace();
        // Attributes stops before the '?', so the following Expect("?>") consumes the close.
        if (Starts("<?xml")) {
            m_pos += 5;
            if (!Attributes(document.declaration) || !Expect("?>")) {
                return Fail("bad XML declaration");
            }
        }
        SkipMisc();
        if (!Element(document.root, {})) {
            return false;
        }
        SkipMisc();
        // After the root only whitespace and comments may follow; any other byte fails.
        return m_pos == m_text.size() || Fail("content after the root element");
    }

private:
    using Namespaces = std::map<std::string, std::string>;  // prefix ("" default) -> URI

    // scope is a copy, so xmlns declarations on this element reach its descendants but never its
    // siblings or parent.
    bool Element(XmlElement& element, Namespaces scope) {
        if (!Expect("<")) {
            return Fail("expected an element");
        }
        const std::string qualified = Name();
        if (qualified.empty() || !Attributes(element.attributes)) {
            return Fail("bad start tag");
        }
        // Declarations are gathered before the element's own prefix is resolved, so an element
        // that declares a default xmlns lands in that namespace itself.
        for (const auto& [attribute, value] : element.attributes) {
            if (attribute == "xmlns") {
                scope[""] = value;
            } else if (attribute.rfind("xmlns:", 0) == 0) {
                scope[attribute.substr(6)] = value;
            }
        }
        // Name accepts ':', so the qualified name is split at its first colon: "asmv3:trustInfo"
        // gives prefix "asmv3" and name "trustInfo".
        const size_t colon = qualified.find(':');
        const std::string prefix = colon == std::string::npos ? "" : qualified.substr(0, colon);
        element.name = colon == std::string::npos ? qualified : qualified.substr(colon + 1);
        const auto ns = scope.find(prefix);
        // With no prefix and no default declaration the element gets the empty namespace; an
        // undeclared prefix is an error.
        if (ns == scope.end() && !prefix.empty()) {
            return Fail("undeclared prefix " + prefix);
        }
        element.nameSpace = ns == scope.end() ? "" : ns->second;
        if (Expect("/>")) {
            return true;
        }
        if (!Expect(">")) {
            return Fail("unterminated start tag " + qualified);
        }
        // Text runs between children and comments are appended into one string, so text is all of
        // the element's direct character data.
        for (;;) {
            const size_t textStart = m_pos;
            while (m_pos < m_text.size() && m_text[m_pos] != '<') {
                ++m_pos;
            }
            element.text += m_text.substr(textStart, m_pos - textStart);
            if (m_pos >= m_text.size()) {
                return Fail("unterminated element " + qualified);
            }
            if (Starts("<!--")) {
                if (!Comment()) {
                    return false;
                }
            } else if (Starts("</")) {
                m_pos += 2;
                // The end tag must repeat the qualified name exactly, prefix included; the comma
                // expression skips whitespace before '>'.
                if (Name() != qualified || (SkipSpace(), !Expect(">"))) {
                    return Fail("mismatched end tag for " + qualified);
                }
                Trim(element.text);
                return true;
            } else {
                element.children.emplace_back();
                if (!Element(element.children.back(), scope)) {
                    return false;
                }
            }
        }
    }

    // Stops without consuming at '>', '/', '?' or the end of text. Values are stored as written,
    // with no entity decoding; a repeated name returns false without a reason, leaving the
    // caller's Fail to report it.
    bool Attributes(std::map<std::string, std::string>& attributes) {
        for (;;) {
            SkipSpace();
            if (m_pos >= m_text.size() || m_text[m_pos] == '>' || m_text[m_pos] == '/' || m_text[m_pos] == '?') {
                return true;
            }
            const std::string name = Name();
            SkipSpace();
            if (name.empty() || !Expect("=")) {
                return false;
            }
            SkipSpace();
            if (m_pos >= m_text.size() || (m_text[m_pos] != '"' && m_text[m_pos] != '\'')) {
                return false;
            }
            const char quote = m_text[m_pos++];
            // The value ends at the next matching quote, so the other quote character may appear
            // inside it.
            const size_t end = m_text.find(quote, m_pos);
            if (end == std::string::npos || attributes.count(name)) {
                return false;
            }
            attributes[name] = m_text.substr(m_pos, end - m_pos);
            m_pos = end + 1;
        }
    }

    std::string Name() {
        const size_t start = m_pos;
        while (m_pos < m_text.size() &&
               (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == ':' ||
                m_text[m_pos] == '_' || m_text[m_pos] == '-' || m_text[m_pos] == '.')) {
            ++m_pos;
        }
        return m_text.substr(start, m_pos - start);
    }

    bool Comment() {
        const size_t end = m_text.find("-->", m_pos);
        if (end == std::string::npos) {
            return Fail("unterminated comment");
        }
        m_pos = end + 3;
        return true;
    }

    // An unterminated comment records its reason here; the caller's next step then fails, and Fail
    // keeps that first reason.
    void SkipMisc() {
        for (SkipSpace(); Starts("<!--"); SkipSpace()) {
            if (!Comment()) {
                return;
            }
        }
    }

    void SkipSpace() {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos]))) {
            ++m_pos;
        }
    }

    bool Starts(const char* token) const { return m_text.compare(m_pos, std::char_traits<char>::length(token), token) == 0; }

    bool Expect(const char* token) {
        if (!Starts(token)) {
            return false;
        }
        m_pos += std::char_traits<char>::length(token);
        return true;
    }

    static void Trim(std::string& text) {
        const size_t first = text.find_first_not_of(" \t\r\n");
        const size_t last = text.find_last_not_of(" \t\r\n");
        text = first == std::string::npos ? "" : text.substr(first, last - first + 1);
    }

    // Only the first reason is kept, with the byte offset where parsing stopped, so an inner
    // failure wins over the outer ones that propagate it.
    bool Fail(const std::string& reason) {
        if (m_error.empty()) {
            m_error = reason + " at byte " + std::to_string(m_pos);
        }
        return false;
    }

    const std::string& m_text;
    std::string& m_error;
    size_t m_pos = 0;
};

}  // namespace

// Scans every child, so a second match returns null and a repeated element looks the same as an
// absent one.
const XmlElement* XmlElement::Child(const std::string& localName, const std::string& ns) const {
    const XmlElement* found = nullptr;
    for (const auto& child : children) {
        if (child.name == localName && child.nameSpace == ns) {
            if (found != nullptr) {
                return nullptr;  // not the only one
            }
            found = &child;
        }
    }
    return found;
}

const std::string* XmlElement::Attribute(const std::string& attributeName) const {
    const auto found = attributes.find(attributeName);
    return found == attributes.end() ? nullptr : &found->second;
}

// Cleared first because Fail writes only into an empty error.
bool ParseXml(const std::string& text, XmlDocument& document, std::string& error) {
    error.clear();
    Parser parser(text, error);
    return parser.Document(document);
}
