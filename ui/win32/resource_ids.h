#pragma once
// Identifiers of the Windows resources (omraflash.rc), shared by the resource script and the view.
#define OMRA_IDI_APP 1
#define OMRA_IDB_GLYPH_OPEN 101
#define OMRA_IDB_GLYPH_START 102
#define OMRA_IDB_GLYPH_EXIT 103
