#include "framework/cmd_target.h"

const MessageMapEntry* FindMessageEntry(const MessageMap* map, UINT message, UINT commandId) {
    for (; map != nullptr; map = map->base ? map->base() : nullptr) {
        for (const MessageMapEntry* entry = map->entries; entry->invoke != nullptr; ++entry) {
            if (entry->message == message && entry->commandId == commandId) {
                return entry;
            }
        }
    }
    return nullptr;
}

const MessageMap* CCmdTarget::GetThisMessageMap() {
    static constexpr MessageMapEntry entries[] = { { 0, 0, nullptr } };
    static constexpr MessageMap map = { nullptr, entries };
    return &map;
}

const MessageMap* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

BOOL CCmdTarget::OnCmdMsg(UINT commandId) {
    const MessageMapEntry* entry = FindMessageEntry(GetMessageMap(), WM_COMMAND, commandId);
    if (entry == nullptr) {
        return FALSE;
    }
    entry->invoke(*this, 0, 0);
    return TRUE;
}
