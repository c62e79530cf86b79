// A DLL planted beside the exe under the name of one that the process loads
// by bare name after its start. If it is ever loaded, it sets this event
// (which the harness made) and refuses to stay.
#pragma once

constexpr wchar_t kPlantedDllLoadedEvent[] = L"Local\\TolvaneHarnessPlantedDllLoaded";
