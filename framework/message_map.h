// Compile-time message maps: each class that handles messages owns a static
// table of (message, command id, handler) entries and a link to its base
// class's table. Lookup walks the table, then the chain of base tables.
#pragma once

#include <windows.h>

class CCmdTarget;

struct MessageMapEntry {
    UINT message;    // window message; WM_COMMAND entries also match on id
    UINT commandId;  // command identifier for WM_COMMAND entries, else 0
    LRESULT (*invoke)(CCmdTarget& target, WPARAM wParam, LPARAM lParam);
};

struct MessageMap {
    const MessageMap* (*base)();    // null for the root of the chain
    const MessageMapEntry* entries; // ends with an entry whose invoke is null
};

// Finds the first entry for the message in the map or its bases.
const MessageMapEntry* FindMessageEntry(const MessageMap* map, UINT message, UINT commandId);

// Goes in the class body. The accessor is virtual so the framework finds the
// most derived map; the static one lets a derived map name its base.
#define DECLARE_MESSAGE_MAP()                          \
public:                                                \
    static const MessageMap* GetThisMessageMap();      \
    const MessageMap* GetMessageMap() const override;  \
protected:

// The entries are captureless lambdas defined inside a static member
// function of the class, so they may call its protected handlers, and they
// convert to plain function pointers at compile time: the tables are
// constant-initialised data, built before any code runs.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                \
    const MessageMap* theClass::GetMessageMap() const {                        \
        return GetThisMessageMap();                                            \
    }                                                                          \
    const MessageMap* theClass::GetThisMessageMap() {                          \
        using ThisClass [[maybe_unused]] = theClass;                           \
        using TheBaseClass = baseClass;                                        \
        static constexpr MessageMapEntry entries[] = {

#define END_MESSAGE_MAP()                                                      \
            { 0, 0, nullptr }                                                  \
        };                                                                     \
        static constexpr MessageMap map = { &TheBaseClass::GetThisMessageMap, entries }; \
        return &map;                                                           \
    }

#define ON_MESSAGE_HANDLER_(message, call)                                     \
    { message, 0, [](CCmdTarget& target, WPARAM wParam, LPARAM lParam) -> LRESULT { \
        ThisClass& self = static_cast<ThisClass&>(target);                     \
        (void)wParam; (void)lParam;                                            \
        call;                                                                  \
    } },

#define ON_WM_PAINT()         ON_MESSAGE_HANDLER_(WM_PAINT, self.OnPaint(); return 0)
#define ON_WM_NCDESTROY()     ON_MESSAGE_HANDLER_(WM_NCDESTROY, self.OnNcDestroy(); return 0)
#define ON_WM_TIMER()         ON_MESSAGE_HANDLER_(WM_TIMER, self.OnTimer(static_cast<UINT_PTR>(wParam)); return 0)
#define ON_WM_QUERYDRAGICON() ON_MESSAGE_HANDLER_(WM_QUERYDRAGICON, return reinterpret_cast<LRESULT>(self.OnQueryDragIcon()))

// Routes a command (menu, accelerator or control notification code 0) to a
// member function taking no arguments.
#define ON_COMMAND(id, memberFn)                                               \
    { WM_COMMAND, id, [](CCmdTarget& target, WPARAM, LPARAM) -> LRESULT {      \
        (static_cast<ThisClass&>(target).*(memberFn))();                       \
        return 0;                                                              \
    } },
