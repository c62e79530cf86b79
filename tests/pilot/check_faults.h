// Lines of the pilot's checks made wrong on purpose, each one way a check
// can be wrong. The test program that holds the checks to their tables of
// readings (tests/pilot/check_cases.cpp) builds the checks' sources again
// with TOLVANE_CHECK_FAULTS: there a line written
// TOLVANE_FAULTY(fault, wrong, right) gives WRONG while the program has
// switched that fault on. In the pilot it is RIGHT alone.
#pragma once

// Each fault and what it makes of its check.
#define TOLVANE_CHECK_FAULTS_LIST(FAULT) \
    FAULT(VerdictInverted, "every check: its verdict the other way round") \
    FAULT(SettingBytesOnly, "SettingIs: the bytes compared, not the type, nor whether the key is there") \
    FAULT(RecordCaseBlind, "RecordIs: upper and lower case taken alike") \
    FAULT(RecordPrefixOnly, "RecordIs: the record seen compared as far as it goes") \
    FAULT(AnySuccessCode, "EndedWith: every success code of Windows Installer taken as the one expected") \
    FAULT(AnyFailureRefused, "Refused: every failure taken for the package's refusal") \
    FAULT(AnyFailureUnderWine, "FailedUnderWine: every failure taken for the one made") \
    FAULT(AnyMessageSaid, "Said: any message taken for the one expected") \
    FAULT(RunExitCodeOnly, "RunEnded: the value left ignored") \
    FAULT(RunValueOnly, "RunEnded: the exit code ignored") \
    FAULT(RunKeyIgnored, "RunLeft: the value compared, not whether the driver's key is there") \
    FAULT(TimeLimitIgnored, "RegisteredAs: the task's time limit, which tells the kinds apart, ignored") \
    FAULT(ChoiceIgnored, "RegisteredAs: the choice kept ignored") \
    FAULT(RecordIgnored, "RegisteredAs: the record ignored") \
    FAULT(ProductsLeftIgnored, "NothingLeft: the products still installed ignored") \
    FAULT(TaskLeftIgnored, "NothingLeft: a task left ignored") \
    FAULT(ValueLeftIgnored, "NothingLeft: the value ignored") \
    FAULT(EntryReadOnly, "EntrySays: the value there taken, whatever it says") \
    FAULT(NullListAllowed, "FolderGuarded: a folder with no access list at all let through") \
    FAULT(UnreadAccessAllowed, "FolderGuarded: an access list not read let through") \
    FAULT(UsersTrusted, "FolderGuarded: Users among the accounts that may change the folder") \
    FAULT(WriteDataOnly, "FolderGuarded: only writing a file's data counted as a change") \
    FAULT(DenyCounted, "FolderGuarded: a Deny entry counted as one that grants") \
    FAULT(CreatorOwnerNotExempt, "FolderGuarded: CREATOR OWNER's inherit-only entry counted against the folder") \
    FAULT(CreatorOwnerAlwaysExempt, "FolderGuarded: CREATOR OWNER let through even where its entry applies to the folder") \
    FAULT(UnknownEntriesSkipped, "ReadFolderAccess: an entry of a kind it does not know skipped") \
    FAULT(EventsAnyOrder, "EventsAre: the events expected found in any order") \
    FAULT(EventsAdjacent, "EventsAre: the events expected found only one right after the other") \
    FAULT(RefusedEventsIgnored, "EventsAre: the events refused not looked for") \
    FAULT(LastResultSuccessAlike, "LastResultIs: every success HRESULT taken alike") \
    FAULT(LastResultTaskIgnored, "LastResultIs: a task not found taken as one that ran") \
    FAULT(VersionFoldedByHundred, "VersionIs: the exe's last two parts folded as patch * 100 + tweak") \
    FAULT(VersionTweakDropped, "VersionIs: the exe's last part dropped instead of folded") \
    FAULT(LogNarrowOnly, "LogSays: only an 8-bit log searched") \
    FAULT(LogPresenceIgnored, "LogSays: a line found passes, whether it should be there or not") \
    FAULT(UnreadLogHoldsNothing, "LogSays: a log not read taken as one without the line") \
    FAULT(ProductAmongOthers, "ProductInstalled: the product found among others passes") \
    FAULT(ProductCountOnly, "ProductInstalled: one product, whichever, passes") \
    FAULT(StuckTaskIgnored, "StuckRunEnded: a task not found taken as one whose run ended") \
    FAULT(StuckEarlyAccepted, "StuckRunEnded: a run that ended before its time limit accepted") \
    FAULT(StuckEventIgnored, "StuckRunEnded: 267014 taken for the time limit's end without its event 111") \
    FAULT(StuckOnlyClosed, "StuckRunEnded: only the box closed on WM_CLOSE accepted, not the scheduler's end") \
    FAULT(StuckOnlyTerminated, "StuckRunEnded: only the scheduler's end accepted, not the box closed on WM_CLOSE") \
    FAULT(StuckAnyEnding, "StuckRunEnded: a run that ended with any result accepted") \
    FAULT(EmptyTargetEndsList, "PendingRenameSources: a deletion's empty target taken for the list's end") \
    FAULT(RenameTargetsListed, "PendingRenameSources: the targets listed with the sources") \
    FAULT(NtPrefixKept, "LeftForRestart: the entries' NT path prefix kept in the comparison") \
    FAULT(PendingCaseSensitive, "LeftForRestart: the paths compared case by case") \
    FAULT(PendingPrefixOnly, "LeftForRestart: a path compared as far as the shorter goes") \
    FAULT(PendingBeforeCounted, "AddedSince: what was pending before the run counted as left by it") \
    FAULT(NativeNamesOn32Bit, "AsTheServiceExpands: the 64-bit names put in on 32-bit Windows too") \
    FAULT(NativeNamesCaseSensitive, "AsTheServiceExpands: the variables' names matched case by case") \
    FAULT(CommonFilesLeft, "AsTheServiceExpands: %CommonProgramFiles% left as a 32-bit process expands it")

enum class CheckFault {
    None,
#define TOLVANE_CHECK_FAULT_NAME(fault, what) fault,
    TOLVANE_CHECK_FAULTS_LIST(TOLVANE_CHECK_FAULT_NAME)
#undef TOLVANE_CHECK_FAULT_NAME
    Count  // not a fault: how many there are
};

#ifdef TOLVANE_CHECK_FAULTS
// The fault the test program has switched on, or None.
CheckFault ActiveCheckFault();
#define TOLVANE_FAULTY(fault, wrong, right) (ActiveCheckFault() == CheckFault::fault ? (wrong) : (right))
#else
#define TOLVANE_FAULTY(fault, wrong, right) (right)
#endif
