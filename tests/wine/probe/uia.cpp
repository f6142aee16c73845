// The UI Automation tree of a window, read the way a screen reader reads it:
// through uiautomationcore's client functions, loaded at run time like OLE.
// Under Wine 8 only the window's own element can be read from another process
// (see uia_element in tests/wine/japanese.sh): ask for no depth there.
#include "probe.h"

#include <oleauto.h>
#include <uiautomationcore.h>

#include <cstdio>

namespace probe {
namespace {

// MinGW's uiautomationcoreapi.h declares the provider side only, and C++ cannot
// include it (a parameter named "new").
using HUIANODE = struct UiaNode *;
enum ConditionKind { CONDITION_TRUE = 0 };
struct Condition {
    ConditionKind kind;
};
struct CacheRequest {
    Condition *view_condition;
    int scope;  // TreeScope
    PROPERTYID *properties;
    int property_count;
    PATTERNID *patterns;
    int pattern_count;
    int element_mode;  // AutomationElementMode
};
constexpr int TREE_SCOPE_ELEMENT = 1;
constexpr int ELEMENT_MODE_FULL = 1;

constexpr PROPERTYID NAME_PROPERTY = 30005;
constexpr PROPERTYID CONTROL_TYPE_PROPERTY = 30003;
constexpr PROPERTYID HAS_KEYBOARD_FOCUS_PROPERTY = 30008;
constexpr PROPERTYID HELP_TEXT_PROPERTY = 30013;
constexpr PROPERTYID FULL_DESCRIPTION_PROPERTY = 30159;
constexpr PROPERTYID CLASS_NAME_PROPERTY = 30012;
constexpr PROPERTYID FRAMEWORK_ID_PROPERTY = 30024;

struct Uia {
    HRESULT(WINAPI *co_initialize)(LPVOID, DWORD) = nullptr;
    void(WINAPI *co_uninitialize)() = nullptr;
    HRESULT(WINAPI *variant_clear)(VARIANTARG *) = nullptr;
    HRESULT(WINAPI *safe_array_destroy)(SAFEARRAY *) = nullptr;
    HRESULT(WINAPI *safe_array_get_element)(SAFEARRAY *, LONG *, void *) = nullptr;
    void(WINAPI *sys_free_string)(BSTR) = nullptr;
    UINT(WINAPI *sys_string_len)(BSTR) = nullptr;
    HRESULT(WINAPI *node_from_handle)(HWND, HUIANODE *) = nullptr;
    HRESULT(WINAPI *get_property)(HUIANODE, PROPERTYID, VARIANT *) = nullptr;
    HRESULT(WINAPI *navigate)(HUIANODE, NavigateDirection, Condition *, CacheRequest *, SAFEARRAY **, BSTR *) = nullptr;
    HRESULT(WINAPI *node_from_variant)(VARIANT *, HUIANODE *) = nullptr;
    BOOL(WINAPI *node_release)(HUIANODE) = nullptr;

    bool load()
    {
        HMODULE ole32 = ::LoadLibraryW(L"ole32.dll");
        HMODULE oleaut32 = ::LoadLibraryW(L"oleaut32.dll");
        HMODULE core = ::LoadLibraryW(L"uiautomationcore.dll");
        return bind_function(ole32, "CoInitializeEx", &co_initialize)
               && bind_function(ole32, "CoUninitialize", &co_uninitialize)
               && bind_function(oleaut32, "VariantClear", &variant_clear)
               && bind_function(oleaut32, "SafeArrayDestroy", &safe_array_destroy)
               && bind_function(oleaut32, "SafeArrayGetElement", &safe_array_get_element)
               && bind_function(oleaut32, "SysFreeString", &sys_free_string)
               && bind_function(oleaut32, "SysStringLen", &sys_string_len)
               && bind_function(core, "UiaNodeFromHandle", &node_from_handle)
               && bind_function(core, "UiaGetPropertyValue", &get_property)
               && bind_function(core, "UiaNavigate", &navigate)
               && bind_function(core, "UiaHUiaNodeFromVariant", &node_from_variant)
               && bind_function(core, "UiaNodeRelease", &node_release);
    }
};
Uia uia;

std::wstring string_property(HUIANODE node, PROPERTYID id)
{
    VARIANT value;
    value.vt = VT_EMPTY;
    std::wstring out;
    if (SUCCEEDED(uia.get_property(node, id, &value)) && value.vt == VT_BSTR && value.bstrVal)
        out.assign(value.bstrVal, uia.sys_string_len(value.bstrVal));
    uia.variant_clear(&value);
    return out;
}

long long_property(HUIANODE node, PROPERTYID id)
{
    VARIANT value;
    value.vt = VT_EMPTY;
    long out = -1;
    if (SUCCEEDED(uia.get_property(node, id, &value))) {
        if (value.vt == VT_I4)
            out = value.lVal;
        else if (value.vt == VT_BOOL)
            out = value.boolVal ? 1 : 0;
    }
    uia.variant_clear(&value);
    return out;
}

// One line, whatever it holds: line breaks and tabs written as \n, \r, \t.
std::wstring one_line(const std::wstring &text)
{
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'\n')
            out += L"\\n";
        else if (c == L'\r')
            out += L"\\r";
        else if (c == L'\t')
            out += L"\\t";
        else
            out += c;
    }
    return out;
}

// The node UiaNavigate reaches from node in direction, or null.
HUIANODE step(HUIANODE node, NavigateDirection direction)
{
    Condition all{CONDITION_TRUE};
    CacheRequest request{&all, TREE_SCOPE_ELEMENT, nullptr, 0, nullptr, 0, ELEMENT_MODE_FULL};
    SAFEARRAY *data = nullptr;
    BSTR structure = nullptr;
    HUIANODE next = nullptr;
    if (SUCCEEDED(uia.navigate(node, direction, &all, &request, &data, &structure)) && data) {
        LONG index[2] = {0, 0};
        VARIANT element;
        element.vt = VT_EMPTY;
        if (SUCCEEDED(uia.safe_array_get_element(data, index, &element)))
            uia.node_from_variant(&element, &next);
        uia.variant_clear(&element);
        uia.safe_array_destroy(data);
    }
    if (structure)
        uia.sys_free_string(structure);
    return next;
}

// One line a node: depth, control type, keyboard focus (0 or 1), the framework
// that answers ("Qt" for Qt's own provider), the name; after a tab the
// description's length in UTF-16 units and its first 80 units. Children down
// to max_depth.
void walk(HUIANODE node, int depth, int max_depth, int *count)
{
    if (++*count > 500)
        return;
    std::wstring description = string_property(node, FULL_DESCRIPTION_PROPERTY);
    if (description.empty())
        description = string_property(node, HELP_TEXT_PROPERTY);
    char head[64];
    std::snprintf(head, sizeof head, "%d %ld %ld ", depth, long_property(node, CONTROL_TYPE_PROPERTY),
                  long_property(node, HAS_KEYBOARD_FOCUS_PROPERTY));
    print(head + to_utf8(string_property(node, FRAMEWORK_ID_PROPERTY)) + " "
          + to_utf8(one_line(string_property(node, NAME_PROPERTY))) + "\t" + std::to_string(description.size()) + " "
          + to_utf8(one_line(description.substr(0, 80))));
    if (depth >= max_depth)
        return;
    for (HUIANODE child = step(node, NavigateDirection_FirstChild); child;) {
        walk(child, depth + 1, max_depth, count);
        HUIANODE next = step(child, NavigateDirection_NextSibling);
        uia.node_release(child);
        child = next;
    }
}

}  // namespace

int uia_tree(const Args &a)
{
    HWND window = nullptr;
    if (!poll(to_ms(a[1]), [&] { return (window = visible_window(a[0])) != nullptr; })) {
        print(L"no visible window of class " + a[0]);
        return 1;
    }
    if (!uia.load()) {
        print("cannot load UI Automation's client functions");
        return 1;
    }
    uia.co_initialize(nullptr, COINIT_MULTITHREADED);
    HUIANODE root = nullptr;
    const HRESULT hr = uia.node_from_handle(window, &root);
    if (FAILED(hr) || !root) {
        char line[80];
        std::snprintf(line, sizeof line, "UiaNodeFromHandle failed: 0x%08lx", static_cast<unsigned long>(hr));
        print(line);
        uia.co_uninitialize();
        return 1;
    }
    int count = 0;
    walk(root, 0, a.size() > 2 ? static_cast<int>(to_long(a[2])) : 0, &count);
    uia.node_release(root);
    uia.co_uninitialize();
    return 0;
}

}  // namespace probe
