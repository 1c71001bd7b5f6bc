// The one source of new disk and partition GUIDs.
#pragma once

#include <cstdint>

// Fills pGuid with the 16 on-disk bytes of a new GUID: UuidCreate on
// Windows, a random version-4 GUID elsewhere. False when no GUID could be made.
bool GenerateGuid(uint8_t* pGuid);
