#include "tests/common/xml_reader.h"

#include <windows.h>
#include <shlwapi.h>
// Defines the interface identifiers that xmllite.h declares.
#include <initguid.h>
#include <xmllite.h>

#include <cstdio>

#include "tests/common/text.h"
#include "tests/common/unique_handle.h"

namespace {

// MinGW-w64 has xmllite.h but no import library for it.
using CreateXmlReaderFunction = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

// XmlLite's factory, looked up once; the DLL stays loaded for the process.
CreateXmlReaderFunction XmlReaderFactory() {
    static const CreateXmlReaderFunction factory = [] {
        const HMODULE xmllite = ::LoadLibraryW(L"xmllite.dll");
        return xmllite ? reinterpret_cast<CreateXmlReaderFunction>(
                             reinterpret_cast<void*>(::GetProcAddress(xmllite, "CreateXmlReader")))
                       : nullptr;
    }();
    return factory;
}

std::string Trimmed(const std::string& text) {
    const char* space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::string Text(const wchar_t* text) {
    return text ? Narrow(text) : std::string();
}

bool ReadAttributes(IXmlReader* reader, std::map<std::string, std::string>& attributes) {
    for (HRESULT hr = reader->MoveToFirstAttribute(); hr == S_OK; hr = reader->MoveToNextAttribute()) {
        const wchar_t* name = nullptr;
        const wchar_t* value = nullptr;
        if (FAILED(reader->GetQualifiedName(&name, nullptr)) || FAILED(reader->GetValue(&value, nullptr))) {
            return false;
        }
        attributes[Text(name)] = Text(value);
    }
    reader->MoveToElement();
    return true;
}

bool Fail(IXmlReader* reader, HRESULT hr, std::string& error) {
    UINT line = 0, column = 0;
    reader->GetLineNumber(&line);
    reader->GetLinePosition(&column);
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    error = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": XmlLite error " + code;
    return false;
}

}  // namespace

const XmlElement* XmlElement::Child(const std::string& localName, const std::string& ns) const {
    const XmlElement* found = nullptr;
    for (const XmlElement& child : children) {
        if (child.name == localName && child.nameSpace == ns) {
            if (found) {
                return nullptr;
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

bool ParseXml(const std::string& bytes, XmlDocument& document, std::string& error) {
    document = XmlDocument();
    const CreateXmlReaderFunction create = XmlReaderFactory();
    if (create == nullptr) {
        error = "no XmlLite on this system";
        return false;
    }
    ComPointer<IXmlReader> reader;
    ComPointer<IStream> stream;
    *stream.Out() = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    if (FAILED(create(IID_IXmlReader, reinterpret_cast<void**>(reader.Out()), nullptr)) || stream.Get() == nullptr ||
        FAILED(reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit)) ||
        FAILED(reader->SetInput(stream.Get()))) {
        error = "XmlLite cannot take the input";
        return false;
    }
    // The elements still open, innermost last. Each lives in its parent's
    // children, which only grow at their end: a child's push never moves its
    // ancestors.
    std::vector<XmlElement*> open;
    bool rootDone = false;
    XmlNodeType type = XmlNodeType_None;
    HRESULT hr = S_OK;
    while ((hr = reader->Read(&type)) == S_OK) {
        switch (type) {
        case XmlNodeType_XmlDeclaration:
            if (!ReadAttributes(reader.Get(), document.declaration)) {
                return Fail(reader.Get(), E_FAIL, error);
            }
            break;
        case XmlNodeType_Element: {
            XmlElement* element = nullptr;
            if (open.empty()) {
                if (rootDone) {
                    error = "a second root element";
                    return false;
                }
                element = &document.root;
            } else {
                open.back()->children.emplace_back();
                element = &open.back()->children.back();
            }
            const wchar_t* localName = nullptr;
            const wchar_t* uri = nullptr;
            reader->GetLocalName(&localName, nullptr);
            reader->GetNamespaceUri(&uri, nullptr);
            element->name = Text(localName);
            element->nameSpace = Text(uri);
            // Asked before the attributes move the reader off the element.
            const bool empty = reader->IsEmptyElement();
            if (!ReadAttributes(reader.Get(), element->attributes)) {
                return Fail(reader.Get(), E_FAIL, error);
            }
            if (empty) {
                rootDone = rootDone || open.empty();
            } else {
                open.push_back(element);
            }
            break;
        }
        case XmlNodeType_EndElement:
            open.back()->text = Trimmed(open.back()->text);
            open.pop_back();
            rootDone = rootDone || open.empty();
            break;
        case XmlNodeType_Text:
        case XmlNodeType_CDATA:
        case XmlNodeType_Whitespace:
            if (!open.empty()) {
                const wchar_t* value = nullptr;
                reader->GetValue(&value, nullptr);
                open.back()->text += Text(value);
            }
            break;
        default:
            break;
        }
    }
    if (FAILED(hr)) {
        return Fail(reader.Get(), hr, error);
    }
    if (!rootDone) {
        error = "no root element";
        return false;
    }
    return true;
}
