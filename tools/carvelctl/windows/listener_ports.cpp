/*
 * Collects the port attribute of each http-listener element in a server XML file, in document
 * order, as UTF-8 text. XmlLite's factory is looked up once from the system DLL, and the stream
 * and reader are released by Released on every return path. DTDs are refused. Any failure in setup
 * or in parsing gives an empty list.
 */
#include "tools/carvelctl/listener_ports.h"

// clang-format off
#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
#include <xmllite.h>
// clang-format on

#include <cwchar>

namespace carvel::cli {

namespace {

// XmlLite comes with Windows; mingw-w64 has no import library for it, so
// its one entry point is looked up in the system's DLL.
using CreateXmlReaderFunction = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

// The lambda runs once, on the first call. The module is never freed, so the pointer stays usable
// for the life of the process. If the DLL or its export is missing, every call returns nullptr and
// listener_ports finds no ports.
CreateXmlReaderFunction xml_reader_factory() {
    static const CreateXmlReaderFunction factory = [] {
        HMODULE module = LoadLibraryExA("xmllite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return module != nullptr
                   ? reinterpret_cast<CreateXmlReaderFunction>(
                         reinterpret_cast<void*>(GetProcAddress(module, "CreateXmlReader")))
                   : nullptr;
    }();
    return factory;
}

// Calls Release once at scope end if a pointer was stored. In listener_ports, reader is declared
// after stream, so the reader is released before the stream it reads.
template <typename Interface>
struct Released {
    Interface* pointer = nullptr;
    ~Released() {
        if (pointer != nullptr) {
            pointer->Release();
        }
    }
};

// The first call measures the output, counting the terminating NUL because the input length is -1.
// A size of 0 (failure) or 1 (empty text) gives "". For L"8080" the size is 5, and the NUL is
// popped to leave "8080".
std::string utf8_of(const WCHAR* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.pop_back();
    return out;
}

}  // namespace

std::vector<std::string> listener_ports(const std::string& server_xml) {
    std::vector<std::string> found;
    CreateXmlReaderFunction create = xml_reader_factory();
    Released<IStream> stream;
    Released<IXmlReader> reader;
    // The factory pointer is tested before it is called. DTD processing is set before any input is
    // attached.
    if (create == nullptr ||
        FAILED(SHCreateStreamOnFileA(server_xml.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE,
                                     &stream.pointer)) ||
        FAILED(create(__uuidof(IXmlReader), reinterpret_cast<void**>(&reader.pointer), nullptr)) ||
        FAILED(
            reader.pointer->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit)) ||
        FAILED(reader.pointer->SetInput(stream.pointer))) {
        return found;
    }
    XmlNodeType type;
    HRESULT status;
    // Read gives S_OK for each node and S_FALSE at the end of the document. A failure code stops
    // the loop and is checked below.
    while ((status = reader.pointer->Read(&type)) == S_OK) {
        const WCHAR* name = nullptr;
        // GetLocalName drops any namespace prefix. The comparison is case-sensitive.
        if (type != XmlNodeType_Element || FAILED(reader.pointer->GetLocalName(&name, nullptr)) ||
            std::wcscmp(name, L"http-listener") != 0) {
            continue;
        }
        const WCHAR* value = nullptr;
        // MoveToAttributeByName returns S_FALSE when there is no port attribute, so such an
        // element adds nothing.
        if (reader.pointer->MoveToAttributeByName(L"port", nullptr) == S_OK &&
            SUCCEEDED(reader.pointer->GetValue(&value, nullptr))) {
            found.push_back(utf8_of(value));
        }
    }
    // A file that does not parse to its end names no port, as elsewhere.
    if (FAILED(status)) {
        found.clear();
    }
    return found;
}

}  // namespace carvel::cli
