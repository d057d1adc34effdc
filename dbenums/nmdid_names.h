// Gives device ids (NMDID) the board model names of EQuadruneVersionType and
// the board family of each model; start-up calls it once, before any id is
// shown or read back from text.
#pragma once

#include <cstdint>

void InstallNmdidModelNames();

// The board family of a model number; 0 for a model outside the family table.
int NmdidFamilyOf(uint32_t type);
