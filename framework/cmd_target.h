// Root classes: CObject (virtual destruction) and CCmdTarget (message maps
// and command routing).
#pragma once

#include "framework/message_map.h"

class CObject {
public:
    virtual ~CObject() = default;

protected:
    CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

class CCmdTarget : public CObject {
public:
    static const MessageMap* GetThisMessageMap();
    virtual const MessageMap* GetMessageMap() const;

    // Runs the handler mapped to the command, if any; TRUE when one ran.
    virtual BOOL OnCmdMsg(UINT commandId);
};

// Notification codes that count as a command: 0 for menus and button clicks,
// 1 for accelerators.
constexpr UINT kCommandNotifyMenu = 0;
constexpr UINT kCommandNotifyAccelerator = 1;
