// Lines of the pilot's checks made wrong on purpose, each one way a check
// can be wrong. The test program that holds the checks to their tables of
// readings (tests/pilot/check_cases.cpp) builds the checks' sources again
// with TOLVANE_CHECK_FAULTS: there a line written
// TOLVANE_FAULTY(fault, wrong, right) gives WRONG while the program has
// switched that fault on. In the pilot it is RIGHT alone.
#pragma once

enum class CheckFault {
    None,
    VerdictInverted,             // every check: its verdict the other way round
    SettingBytesOnly,            // SettingIs: the bytes compared, not the type, nor whether the key is there
    RecordCaseBlind,             // RecordIs: upper and lower case taken alike
    RecordPrefixOnly,            // RecordIs: the record seen compared as far as it goes
    AnySuccessCode,              // EndedWith: every success code of Windows Installer taken as the one expected
    AnyFailureRefused,           // Refused: every failure taken for the package's refusal
    AnyFailureUnderWine,         // FailedUnderWine: every failure taken for the one made
    AnyMessageSaid,              // Said: any message taken for the one expected
    RunExitCodeOnly,             // RunEnded: the value left ignored
    RunValueOnly,                // RunEnded: the exit code ignored
    TimeLimitIgnored,            // RegisteredAs: the task's time limit, which tells the kinds apart, ignored
    ChoiceIgnored,               // RegisteredAs: the choice kept ignored
    RecordIgnored,               // RegisteredAs: the record ignored
    ProductsLeftIgnored,         // NothingLeft: the products still installed ignored
    TaskLeftIgnored,             // NothingLeft: a task left ignored
    ValueLeftIgnored,            // NothingLeft: the value ignored
    EntryReadOnly,               // EntrySays: the value there taken, whatever it says
    NullListAllowed,             // FolderGuarded: a folder with no access list at all let through
    UnreadAccessAllowed,         // FolderGuarded: an access list not read let through
    UsersTrusted,                // FolderGuarded: Users among the accounts that may change the folder
    WriteDataOnly,               // FolderGuarded: only writing a file's data counted as a change
    DenyCounted,                 // FolderGuarded: a Deny entry counted as one that grants
    CreatorOwnerNotExempt,       // FolderGuarded: CREATOR OWNER's inherit-only entry counted against the folder
    CreatorOwnerAlwaysExempt,    // FolderGuarded: CREATOR OWNER let through even where its entry applies to the folder
    UnknownEntriesSkipped,       // ReadFolderAccess: an entry of a kind it does not know skipped
    EventsAnyOrder,              // EventsAre: the events expected found in any order
    EventsAdjacent,              // EventsAre: the events expected found only one right after the other
    RefusedEventsIgnored,        // EventsAre: the events refused not looked for
    LastResultSuccessAlike,      // LastResultIs: every success HRESULT taken alike
    LastResultTaskIgnored,       // LastResultIs: a task not found taken as one that ran
    VersionFoldedByHundred,      // VersionIs: the exe's last two parts folded as patch * 100 + tweak
    VersionTweakDropped,         // VersionIs: the exe's last part dropped instead of folded
    LogNarrowOnly,               // LogSays: only an 8-bit log searched
    LogPresenceIgnored,          // LogSays: a line found passes, whether it should be there or not
    UnreadLogHoldsNothing,       // LogSays: a log not read taken as one without the line
    ProductAmongOthers,          // ProductInstalled: the product found among others passes
    ProductCountOnly,            // ProductInstalled: one product, whichever, passes
    Count                        // not a fault: how many there are
};

#ifdef TOLVANE_CHECK_FAULTS
// The fault the test program has switched on, or None.
CheckFault ActiveCheckFault();
#define TOLVANE_FAULTY(fault, wrong, right) (ActiveCheckFault() == CheckFault::fault ? (wrong) : (right))
#else
#define TOLVANE_FAULTY(fault, wrong, right) (right)
#endif
